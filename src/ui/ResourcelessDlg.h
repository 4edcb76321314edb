#pragma once
// A dialog whose controls are built in code at run time rather than described
// by a design: the message boxes lay out their icon, text, check box and buttons
// here. Only the common base behaviour, plus the application's dialog font.
#include "ui/VelmoraDlg.h"

namespace ui {

class CResourcelessDlg : public CVelmoraDlg {
    Q_OBJECT
public:
    explicit CResourcelessDlg(QWidget* parent = nullptr) : CVelmoraDlg(parent) { setSizeGripEnabled(false); }
};

} // namespace ui
