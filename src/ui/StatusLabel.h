#pragma once

#include <QLabel>

// A caption of the status strip under the step pages.
inline QLabel* StatusLabel(const QString& name, const QString& text, QWidget* parent,
                           Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setAlignment(align);
    return l;
}
