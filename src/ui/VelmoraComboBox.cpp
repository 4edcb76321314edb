// A drop-down list of (text, value) entries.
#include "ui/VelmoraComboBox.h"

namespace ui {

void CVelmoraComboBox::AddEntry(const std::string& text, int32_t value)
{
    addItem(QString::fromStdString(text), QVariant(static_cast<int>(value)));
}

bool CVelmoraComboBox::SelectByItemData(int32_t value)
{
    for (int i = 0; i < count(); ++i) {
        if (itemData(i).toInt() == value) {
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

int32_t CVelmoraComboBox::GetSelectedData(int32_t fallback) const
{
    const int i = currentIndex();
    return i < 0 ? fallback : static_cast<int32_t>(itemData(i).toInt());
}

} // namespace ui
