#pragma once
// A message box with a list from which the user picks one entry (for example
// the burning device).
#include <QListWidget>

#include <string>
#include <utility>
#include <vector>

#include "ui/VelmoraMsgBox.h"

namespace ui {

constexpr int kListId = 2000;

class CListMsgBox : public CVelmoraMsgBox {
    Q_OBJECT
public:
    using CVelmoraMsgBox::CVelmoraMsgBox;

    void AddItem(std::string text, uint32_t value) { m_items.emplace_back(std::move(text), value); }
    // After the box closed: the list's selection, 0 when nothing was selected.
    int GetChosenIndex() const { return m_chosen; }
    uint32_t GetChosenValue() const;

protected:
    void AddBodyControls(QVBoxLayout* layout) override;
    void done(int result) override;

private:
    std::vector<std::pair<std::string, uint32_t>> m_items;
    QListWidget* m_list = nullptr;
    int m_chosen = 0;
};

} // namespace ui
