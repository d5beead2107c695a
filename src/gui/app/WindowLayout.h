#pragma once

#include <QString>

class QWidget;

namespace vekt {

// Remembers how the user left a window: its geometry (and whether it was
// maximised), the sizes of its named splitters, the column widths of its
// named item and table views and the sort of its sortable lists, in an ini
// file of the usual per-user place.

// $XDG_CONFIG_HOME/vekt/layout.conf (~/.config/vekt/layout.conf).
QString DefaultLayoutFile();

// Writes `window`'s layout into `file` under the window's object name.
void SaveWindowLayout(const QWidget& window, const QString& file);

// Gives `window` the layout kept in `file`, before it is shown; returns false
// (and changes nothing) when none was kept for it.
bool RestoreWindowLayout(QWidget& window, const QString& file);

// Forgets every remembered layout: the windows start as on a first run.
bool ResetWindowLayouts(const QString& file);

}  // namespace vekt
