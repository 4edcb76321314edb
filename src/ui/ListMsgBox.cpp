// The list of the list message box, placed between the text and the buttons.
#include "ui/ListMsgBox.h"

#include <QFontMetrics>
#include <QVBoxLayout>

namespace ui {

// Each item keeps its value under Qt::UserRole. The width follows the widest text plus 40, kept
// between 200 and 600: a 100-px widest text gives 200, and a 700-px one gives 600.
void CListMsgBox::AddBodyControls(QVBoxLayout* layout)
{
    m_list = new QListWidget(this);
    SetControlId(m_list, kListId);
    m_list->setMinimumSize(200, 100);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QFontMetrics metrics(m_list->font());
    int widest = 0;
    for (const auto& [text, value] : m_items) {
        auto* item = new QListWidgetItem(QString::fromStdString(text), m_list);
        item->setData(Qt::UserRole, value);
        widest = std::max(widest, metrics.horizontalAdvance(item->text()));
    }
    m_list->setMinimumWidth(std::max(200, std::min(widest + 40, 600)));
    layout->addWidget(m_list);
}

uint32_t CListMsgBox::GetChosenValue() const
{
    // A negative m_chosen becomes huge as size_t, so it fails the bound like any out-of-range row
    // and yields 0.
    return static_cast<size_t>(m_chosen) < m_items.size() ? m_items[static_cast<size_t>(m_chosen)].second : 0;
}

void CListMsgBox::done(int result)
{
    // The row is read before the base class closes the box. With nothing selected, row 0 is taken,
    // so the first item's value is returned.
    m_chosen = m_list && !m_list->selectedItems().isEmpty() ? m_list->currentRow() : 0;
    CVelmoraMsgBox::done(result);
}

} // namespace ui
