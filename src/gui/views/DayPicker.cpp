#include "views/DayPicker.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace vekt {

DayPicker::DayPicker(const QDate& date, QWidget* parent) : QDateEdit(date, parent) {
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The clicks land on the edit inside the box.
    lineEdit()->installEventFilter(this);
}

void DayPicker::SelectSectionAtCursor() {
    const Section section = currentSection();
    if (section != NoSection) setSelectedSection(section);
}

bool DayPicker::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonRelease &&
        !lineEdit()->hasSelectedText())
        // After the edit has placed its cursor for this click.
        QTimer::singleShot(0, this, &DayPicker::SelectSectionAtCursor);
    return QDateEdit::eventFilter(watched, event);
}

void DayPicker::focusInEvent(QFocusEvent* event) {
    QDateEdit::focusInEvent(event);
    if (!lineEdit()->hasSelectedText()) SelectSectionAtCursor();
}

void DayPicker::keyPressEvent(QKeyEvent* event) {
    // A digit typed into a full section replaces it instead of being refused.
    const QString text = event->text();
    if (text.size() == 1 && text[0].isDigit() && !lineEdit()->hasSelectedText()) {
        const Section section = currentSection();
        const QString shown = sectionText(section);
        const int full = section == YearSection ? 4 : 2;
        if (section != NoSection && shown.size() >= full) setSelectedSection(section);
    }
    QDateEdit::keyPressEvent(event);
}

}  // namespace vekt
