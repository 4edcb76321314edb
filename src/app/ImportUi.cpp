// The import's progress window, question and file dialog in Qt.
#include "app/ImportUi.h"

#include <QApplication>
#include <QFileDialog>

#include "ui/VelmoraMsgBox.h"

namespace app {

CImportUi::~CImportUi()
{
    CloseProgress();
}

void CImportUi::ShowProgress(const std::string& caption)
{
    CloseProgress();
    m_progress = new QProgressDialog(m_owner);
    m_progress->setObjectName("importProgress");
    m_progress->setWindowTitle(QString::fromStdString(caption));
    m_progress->setCancelButtonText("Cancel");
    m_progress->setMinimumDuration(0);
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->show();
    QApplication::processEvents();
}

void CImportUi::SetProgressRange(int count)
{
    if (m_progress) {
        m_progress->setRange(0, count);
        m_progress->setValue(0);
    }
}

void CImportUi::SetProgressText(const std::string& text)
{
    if (m_progress)
        m_progress->setLabelText(QString::fromStdString(text));
    QApplication::processEvents();
}

void CImportUi::StepProgress()
{
    if (m_progress)
        m_progress->setValue(m_progress->value() + 1);
}

bool CImportUi::IsCancelled()
{
    QApplication::processEvents();
    return m_progress && m_progress->wasCanceled();
}

void CImportUi::CloseProgress()
{
    if (m_progress) {
        m_progress->close();
        delete m_progress.data();
    }
}

bool CImportUi::AskYesNo(const std::string& question)
{
    return ui::AskQuestionRemembered(m_owner, question);
}

QStringList CImportUi::ToNameFilters(const std::string& filter)
{
    QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        const QString patterns = parts[i + 1].trimmed();
        if (name.isEmpty())
            break;
        if (name.contains('('))
            out << name;
        else
            out << QStringLiteral("%1 (%2)").arg(name, QString(patterns).replace(';', ' '));
    }
    return out;
}

bool CImportUi::ChooseFiles(const ImportFileDialog& dialog, std::vector<std::string>& paths, int& filterIndex)
{
    const QStringList filters = ToNameFilters(dialog.filter);
    QFileDialog fd(m_owner, QString::fromStdString(dialog.title), QString::fromStdString(dialog.initialFolder));
    fd.setObjectName("importFileDialog");
    fd.setFileMode(QFileDialog::ExistingFiles);
    fd.setNameFilters(filters);
    if (dialog.filterIndex >= 1 && dialog.filterIndex <= filters.size())
        fd.selectNameFilter(filters[dialog.filterIndex - 1]);
    if (fd.exec() != QDialog::Accepted)
        return false;
    for (const QString& f : fd.selectedFiles())
        paths.push_back(f.toStdString());
    filterIndex = static_cast<int>(filters.indexOf(fd.selectedNameFilter())) + 1;
    if (filterIndex < 1)
        filterIndex = dialog.filterIndex;
    return !paths.empty();
}

void CImportUi::OnFileRejected(const std::string& path, const std::string& reason)
{
    m_rejected.push_back(path + ": " + reason);
}

} // namespace app
