#pragma once

#include "scan/ScanEngine.h"

#include <QString>
#include <functional>

// The similar-photo search as a scan runs it: the collected files signed
// through the pipeline (unchanged ones from the signature cache at the path
// cachePath gives when the search starts; none when it gives ""), then grouped.
SimilarSearch MakeSimilarSearch(std::function<QString()> cachePath);
