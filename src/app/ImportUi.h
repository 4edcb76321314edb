#pragma once
// What the user sees of an import in the desktop: a progress window over the
// main window with Cancel, the "already loaded" question, the file dialog.
#include <QPointer>
#include <QProgressDialog>

#include <string>
#include <vector>

#include "VelmoraLib/include/Import.h"

namespace app {

class CImportUi : public CImportUserInterface {
public:
    explicit CImportUi(QWidget* owner) : m_owner(owner) {}
    ~CImportUi() override;

    void ShowProgress(const std::string& caption) override;
    void SetProgressRange(int count) override;
    void SetProgressText(const std::string& text) override;
    void StepProgress() override;
    bool IsCancelled() override;
    void CloseProgress() override;
    bool AskYesNo(const std::string& question) override;
    bool ChooseFiles(const ImportFileDialog& dialog, std::vector<std::string>& paths, int& filterIndex) override;
    void OnFileRejected(const std::string& path, const std::string& reason) override;

    // Files left out by the last import, with their reasons.
    const std::vector<std::string>& GetRejected() const { return m_rejected; }
    void ClearRejected() { m_rejected.clear(); }

    // "desc (*.a;*.b)|*.a;*.b|...|" as Qt's ";;"-separated name filters.
    static QStringList ToNameFilters(const std::string& filter);

private:
    QWidget* m_owner;
    QPointer<QProgressDialog> m_progress;
    std::vector<std::string> m_rejected;
};

} // namespace app
