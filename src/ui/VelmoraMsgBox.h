#pragma once
// The application's message box: the system box's button sets and more, extra
// buttons, and a check box that suppresses the box from then on, its answer
// remembered in the settings store (subkey "MessageBoxes" of the application
// key, one DWORD per box named by its identifier, or by the checksum of its
// text when the identifier is 0).
#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/HResult.h"
#include "ui/ResourcelessDlg.h"

class QCheckBox;
class QVBoxLayout;

namespace ui {

// Results (the number each button returns); OK, Cancel, Yes and No are the
// platform's.
using ::IDOK;
using ::IDCANCEL;
using ::IDYES;
using ::IDNO;
enum : int {
    IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDHELP = 9,
    IDTRYAGAIN = 10, IDCONTINUE = 11, IDYESTOALL = 14, IDNOTOALL = 15, IDSKIP = 16, IDSKIPALL = 17,
    IDIGNOREALL = 18,
};

// Style word.
enum : uint32_t {
    MB_OK = 0, MB_OKCANCEL = 1, MB_ABORTRETRYIGNORE = 2, MB_YESNOCANCEL = 3, MB_YESNO = 4, MB_RETRYCANCEL = 5,
    MB_CANCELTRYCONTINUE = 6, MB_CONTINUEABORT = 7, MB_SKIPSKIPALLCANCEL = 8, MB_IGNOREIGNOREALLCANCEL = 9,
    MB_NOBUTTONS = 15, MB_TYPEMASK = 0xF,
    MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    MB_DEFMASK = 0xF00,
    MB_HELP = 0x4000,
    MB_SETFOREGROUND = 0x10000,
    MB_TOPMOST = 0x40000,
    MB_DONOTSHOWAGAIN = 0x01000000,
    MB_DONOTASKAGAIN = 0x02000000,
    MB_YESTOALL = 0x04000000,
    MB_NOTOALL = 0x08000000,
    MB_NOSOUND = 0x20000000,
};

constexpr int kCheckBoxId = 19;

class CVelmoraMsgBox : public CResourcelessDlg {
    Q_OBJECT
public:
    // identifier 0: the box is named by its text's checksum.
    CVelmoraMsgBox(QWidget* owner, std::string text, std::string caption, uint32_t flags, int32_t identifier = 0);

    void AddButton(int result, std::string caption);
    // The button that has the focus (control id = its result); 0 = by the flags.
    void SetDefaultButton(int id) { m_defaultButton = id; }

    // Returns the stored answer without showing anything when the box was
    // suppressed; otherwise shows the box modally and returns the pressed
    // button's result.
    int DoModal();

    // "%d" of the identifier, or of the text's checksum (the sum over all UTF-16
    // characters of position times character code, positions from 0).
    static std::string GetStoreName(int32_t identifier, const std::string& text);

    // The result Escape and the close box give; 0 when the box has none.
    int GetCancelButton() const { return m_cancelButton; }

signals:
    // The Help button was pressed (the box stays open).
    void helpRequested();

protected:
    void reject() override;
    // Controls of a derived box, placed between the text and the check box.
    virtual void AddBodyControls(QVBoxLayout* layout) { (void)layout; }

private:
    void Build();
    void AddSetButtons();
    void AddOneButton(int result, const QString& caption);
    void Finish(int result);

    std::string m_text;
    std::string m_caption;
    uint32_t m_flags;
    int32_t m_identifier;
    std::vector<std::pair<int, std::string>> m_extra;
    std::vector<std::pair<int, QString>> m_buttons;  // in order, built by Build
    int m_defaultButton = 0;
    int m_cancelButton = 0;
    QCheckBox* m_check = nullptr;
    bool m_built = false;
};

// A message box with the flags over the application's main window (the
// application's name as caption when caption is empty).
int VelmoraMessageBox(QWidget* owner, const std::string& text, uint32_t flags, const std::string& caption = {});

// The convenience question: Yes/No, "Don't ask this question again.", its answer
// stored under "-1". True for Yes.
bool AskQuestionRemembered(QWidget* owner, const std::string& text);

} // namespace ui
