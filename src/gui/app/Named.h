#pragma once

#include <QString>

namespace vekt {

// Gives a widget the object name that tests and style rules find it by, and
// hands it back, so that a layout can be built in one expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

}  // namespace vekt
