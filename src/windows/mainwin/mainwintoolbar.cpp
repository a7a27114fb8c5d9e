#include "mainwintoolbar.h"

#include "actionlist.h"
#include "iconaction.h"
#include "kivoptions.h"
#include "toolbarsettings.h"

#include <QtCore/QMap>
#include <QtGui/QContextMenuEvent>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

MainWinToolBar::MainWinToolBar(const QString &optionPath, QWidget *parent, MetaActionList *actionLists)
    : QToolBar(parent)
    , optionPath_(optionPath)
    , actionLists_(actionLists)
    , configureAction_(new QAction(tr("&Configure Toolbar..."), this))
{
    setIconSize(QSize(16, 16));
    connect(configureAction_, &QAction::triggered, this, &MainWinToolBar::customize);
}

void MainWinToolBar::initialize()
{
    KivOptions *options = KivOptions::instance();
    auto value = [&](const char *key) {
        return options->getOption(optionPath_ + QLatin1String(key));
    };
    const bool wasBlocked = blockSignals(true);
    clear();
    QString key = value(".key").toString();
    if (key.isEmpty()) {
        key = ToolbarSettings().id;
        options->setOption(optionPath_ + QLatin1String(".key"), key);
    }
    setObjectName(QStringLiteral("mainwin-toolbar-%1").arg(key));
    setMovable(!value(".locked").toBool());
    setWindowTitle(value(".name").toString());

    const ActionList actions = actionLists_->actionsForType(3);
    const QStringList names = value(".actions").toStringList();
    for (const QString &name : names) {
        IconAction *action = actions.action(name);
        if (!action) {
            qWarning("KivToolBar::initialize(): action %s not found!", name.toLocal8Bit().constData());
            continue;
        }
        if (action->isSeparator()) {
            addSeparator();
        } else if (name == QLatin1String("button_options") || name == QLatin1String("button_status")
            || name == QLatin1String("spacer")) {
            action->addTo(this);
        } else {
            auto *button = new QToolButton(this);
            button->setDefaultAction(action);
            button->setPopupMode(QToolButton::InstantPopup);
            addWidget(button);
        }
    }

    auto *window = qobject_cast<QMainWindow *>(parentWidget());
    const bool allInOne = options->getOption(QStringLiteral("options.ui.tabs.grouping"), QStringLiteral("CM"))
                              .toString()
                              .contains(QLatin1Char('A'));
    if (window && !allInOne) {
        static const QMap<int, Qt::ToolBarArea> areas = { { 2, Qt::TopToolBarArea }, { 3, Qt::BottomToolBarArea },
            { 4, Qt::RightToolBarArea }, { 5, Qt::LeftToolBarArea } };
        const int position = value(".dock.position").toInt();
        if (areas.contains(position)) {
            window->addToolBar(areas.value(position), this);
            if (value(".dock.nl").toBool())
                window->insertToolBarBreak(this);
        }
    }
    setVisible(value(".visible").toBool());
    blockSignals(wasBlocked);
}

void MainWinToolBar::refreshVisibility()
{
    setVisible(KivOptions::instance()->getOption(optionPath_ + QLatin1String(".visible")).toBool());
}

void MainWinToolBar::contextMenuEvent(QContextMenuEvent *event)
{
    event->accept();
    QMenu menu;
    menu.addAction(configureAction_);
    menu.exec(event->globalPos());
}
