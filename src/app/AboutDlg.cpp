// Layout of the About box.
#include "app/AboutDlg.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "app/Help.h"

namespace app {

CAboutDlg::CAboutDlg(QWidget* parent) : ui::CVelmoraDlg(parent)
{
    setObjectName("aboutDlg");
    setWindowTitle("About Korvane");
    auto* icon = new QLabel(this);
    icon->setPixmap(QIcon(":/app/korvane.svg").pixmap(64, 64));
    auto* text = new QLabel("Korvane, Version " KORVANE_VERSION, this);
    text->setObjectName("versionText");
    auto* ffmpeg = new QLabel("<a href='https://ffmpeg.org/'>FFMPEG</a>", this);
    ffmpeg->setOpenExternalLinks(true);
    auto* product = new QLabel("<a href='help'>Korvane help</a>", this);
    connect(product, &QLabel::linkActivated, this, [] { ShowHelpTopic("index.htm"); });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* column = new QVBoxLayout;
    column->addWidget(text);
    column->addWidget(ffmpeg);
    column->addWidget(product);
    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(column, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(row);
    outer->addWidget(buttons);
}

} // namespace app
