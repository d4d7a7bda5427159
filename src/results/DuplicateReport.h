#pragma once

#include "results/ResultsModel.h"

#include <QString>

#include <functional>
#include <vector>

// The duplicates report of the export, built from the rows alone, so that the
// command-line scanner writes it without the results grid's model.
// CR LF line ends, an empty line before every group but group 0, four blanks
// before each path, no line end after the last one. `progress` receives each
// row's share of the work in percent and ends it by returning false (the
// text is then empty).
QString DuplicateReportText(const std::vector<ResultRow>& rows,
                            const std::function<bool(double)>& progress = {});
