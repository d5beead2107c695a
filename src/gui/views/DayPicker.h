#pragma once

#include <QDateEdit>

namespace vekt {

// The day picker of the right panel ("dtpDay"): a date edit whose year,
// month and day can each be typed over, as in a date-time picker. A plain
// QDateEdit puts the cursor inside a section on a click, and a digit typed
// into a section that is already full (the year "2012") is refused, so a
// clicked year could not be typed at all. Here a click or a digit selects
// the whole section under the cursor first, so the typing replaces it. The
// date reads "yyyy-MM-dd", as dates are written everywhere in the program.
class DayPicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DayPicker(const QDate& date, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SelectSectionAtCursor();
};

}  // namespace vekt
