#pragma once
// A drop-down list whose entries each carry a 32-bit value.
#include <QComboBox>

#include <cstdint>
#include <string>

namespace ui {

class CVelmoraComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CVelmoraComboBox(QWidget* parent = nullptr) : QComboBox(parent) {}

    void AddEntry(const std::string& text, int32_t value);
    // Selects the first entry whose value equals value; false (selection
    // unchanged) when there is none.
    bool SelectByItemData(int32_t value);
    // The selected entry's value, or fallback without a selection.
    int32_t GetSelectedData(int32_t fallback = 0) const;
};

} // namespace ui
