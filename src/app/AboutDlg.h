#pragma once
// The About box: name and version, a link to the FFmpeg project and to the
// help pages.
#include "ui/VelmoraDlg.h"

namespace app {

class CAboutDlg : public ui::CVelmoraDlg {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace app
