#pragma once

#include <QGuiApplication>
#include <QMessageBox>

#include "app/Dialogs.h"

namespace vekt {

// A plain message box: the program's title as caption, no icon, one OK button.
inline void PlainMessage(QWidget* owner, const QString& text) {
    ui::Tell(owner, QGuiApplication::applicationDisplayName(), text, QMessageBox::NoIcon);
}

}  // namespace vekt
