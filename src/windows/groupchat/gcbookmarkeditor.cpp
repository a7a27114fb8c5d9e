/*
 * Shows one conference bookmark as a form inside a popup menu and reports what the user decides.
 * It stores nothing itself: Save emits an edited copy, Delete emits a bare request, and the owner
 * of the bookmarks has to act on either. Both buttons then close the menu, which also destroys it.
 */
#include "gcbookmarkeditor.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidgetAction>

GCBookmarkEditor::GCBookmarkEditor(const ConferenceBookmark &bookmark, QWidget *parent)
    : QMenu(parent)
    , m_bookmark(bookmark)
{
    // Closing deletes the editor, so it has to be created with new, and a pointer to it must not
    // be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("bookmarkEditor"));

    auto *form = new QWidget(this);
    form->setMinimumWidth(300);
    auto *rows = new QFormLayout;
    m_name = new QLineEdit(bookmark.name(), form);
    m_name->setObjectName(QStringLiteral("bookmarkName"));
    rows->addRow(tr("&Name:"), m_name);
    m_nick = new QLineEdit(bookmark.nick(), form);
    m_nick->setObjectName(QStringLiteral("bookmarkNick"));
    rows->addRow(tr("N&ick:"), m_nick);
    m_autoJoin = new QComboBox(form);
    m_autoJoin->setObjectName(QStringLiteral("bookmarkAutoJoin"));
    m_autoJoin->setEditable(false);
    m_autoJoin->addItems(ConferenceBookmark::autoJoinModeNames());
    // The enum value serves as the row number, and saving casts the row back. The names must
    // therefore be listed in the order of AutoJoinMode.
    m_autoJoin->setCurrentIndex(bookmark.autoJoin());
    rows->addRow(tr("&Auto join:"), m_autoJoin);

    auto *save = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), tr("Save"), form);
    save->setObjectName(QStringLiteral("bookmarkSave"));
    auto *remove = new QPushButton(style()->standardIcon(QStyle::SP_DialogDiscardButton), tr("Delete"), form);
    remove->setObjectName(QStringLiteral("bookmarkDelete"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(remove);

    auto *layout = new QVBoxLayout(form);
    layout->addLayout(rows);
    layout->addStretch();
    layout->addLayout(buttons);

    auto *entry = new QWidgetAction(this);
    // The action takes ownership of the form.
    entry->setDefaultWidget(form);
    addAction(entry);

    connect(save, &QPushButton::clicked, this, [this] {
        // Starts from the bookmark as it was given, so whatever the form does not show is kept.
        ConferenceBookmark edited = m_bookmark;
        edited.setName(m_name->text());
        edited.setNick(m_nick->text());
        edited.setAutoJoin(ConferenceBookmark::AutoJoinMode(m_autoJoin->currentIndex()));
        emit saveRequested(edited);
        close();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        emit deleteRequested();
        close();
    });
}
