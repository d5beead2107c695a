#pragma once

#include <QSpinBox>

namespace vekt {

// A spin box that takes a typed number beyond its range and shows the
// nearest bound when the typing ends: "999" in a 1 to 30 box becomes 30.
// A plain QSpinBox refuses the keystroke that leaves the range, so the user
// sees "9" and never learns that the limit is 30.
class ClampingSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
};

}  // namespace vekt
