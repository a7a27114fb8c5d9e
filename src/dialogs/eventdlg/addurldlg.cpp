#include "addurldlg.h"

#include "iconsetfactory.h"
#include "kivicon.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

AddUrlDlg::AddUrlDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AddUrl"));
    setModal(true);
    resize(640, 180);
    setWindowTitle(tr("Add URL"));
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/www")))
        setWindowIcon(icon->icon());

    auto *main = new QVBoxLayout(this);
    main->setSpacing(6);
    main->setContentsMargins(11, 11, 11, 11);
    auto *grid = new QGridLayout;
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    auto *urlLabel = new QLabel(tr("URL:"), this);
    urlLabel->setObjectName(QStringLiteral("TextLabel1"));
    le_url = new QLineEdit(this);
    le_url->setObjectName(QStringLiteral("le_url"));
    auto *descLabel = new QLabel(tr("Description:"), this);
    descLabel->setObjectName(QStringLiteral("TextLabel2"));
    le_desc = new QLineEdit(this);
    le_desc->setObjectName(QStringLiteral("le_desc"));
    grid->addWidget(urlLabel, 0, 0);
    grid->addWidget(le_url, 0, 1);
    grid->addWidget(descLabel, 1, 0);
    grid->addWidget(le_desc, 1, 1);
    main->addLayout(grid);
    main->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch();
    auto *close = new QPushButton(tr("&Close"), this);
    close->setObjectName(QStringLiteral("pb_close"));
    auto *ok = new QPushButton(tr("&OK"), this);
    ok->setObjectName(QStringLiteral("pb_ok"));
    ok->setShortcut(QKeySequence(tr("Alt+O")));
    ok->setDefault(true);
    buttons->addWidget(close);
    buttons->addWidget(ok);
    main->addLayout(buttons);
    setTabOrder(le_url, le_desc);

    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
