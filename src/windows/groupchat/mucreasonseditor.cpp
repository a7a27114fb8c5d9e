/*
 * Builds a dialog around one text field and a list of ready-made reasons, and hands back the
 * field's text. Choosing a row copies it into the field, Add copies the field into the list, and
 * the list is filled from the stored option at construction. Edits stay in the list widget until
 * save() writes them, which the Save button does at once and Ok does while closing. Cancel drops
 * what was not saved but does not undo an earlier Save.
 */
#include "mucreasonseditor.h"

#include "kivoptions.h"

#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

const char reasonsOption[] = "options.muc.reasons";

} // namespace

// The widgets belong to their Qt parents, so deleting this object frees only the pointers and the
// reason.
class MUCReasonsEditor::Private {
public:
    QLineEdit *txtReason = nullptr;
    QListWidget *lstReasons = nullptr;
    QString reason;
};

MUCReasonsEditor::MUCReasonsEditor(QWidget *parent)
    : QDialog(parent)
    , d(new Private)
{
    setObjectName(QStringLiteral("MUCReasonsEditor"));
    setWindowTitle(tr("Reason editor"));
    resize(640, 480);
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(9, 9, 9, 9);
    auto *groupBox = new QGroupBox(tr("Reasons"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *groupLayout = new QVBoxLayout(groupBox);
    groupLayout->setSpacing(6);
    groupLayout->setContentsMargins(9, 9, 9, 9);
    d->txtReason = new QLineEdit(groupBox);
    d->txtReason->setObjectName(QStringLiteral("txtReason"));
    groupLayout->addWidget(d->txtReason);
    d->lstReasons = new QListWidget(groupBox);
    d->lstReasons->setObjectName(QStringLiteral("lstReasons"));
    groupLayout->addWidget(d->lstReasons);
    auto *listButtons = new QHBoxLayout;
    listButtons->setSpacing(6);
    listButtons->setContentsMargins(0, 0, 0, 0);
    auto *btnAdd = new QPushButton(tr("Add"), groupBox);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    auto *btnRemove = new QPushButton(tr("Remove"), groupBox);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    listButtons->addWidget(btnAdd);
    listButtons->addWidget(btnRemove);
    groupLayout->addLayout(listButtons);
    outer->addWidget(groupBox);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    bottom->setContentsMargins(0, 0, 0, 0);
    auto *btnSave = new QPushButton(tr("Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    bottom->addWidget(btnSave);
    bottom->addStretch();
    auto *btnOk = new QPushButton(tr("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setAutoDefault(false);
    // Return in the text field accepts the dialog; it does not add the text to the list.
    btnOk->setDefault(true);
    bottom->addWidget(btnOk);
    auto *btnCancel = new QPushButton(tr("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    bottom->addWidget(btnCancel);
    outer->addLayout(bottom);

    d->lstReasons->addItems(savedReasons());

    connect(btnAdd, &QPushButton::clicked, this, &MUCReasonsEditor::addButtonClicked);
    connect(btnRemove, &QPushButton::clicked, this, &MUCReasonsEditor::removeButtonClicked);
    connect(d->lstReasons, &QListWidget::currentTextChanged, this, &MUCReasonsEditor::currentChanged);
    connect(btnSave, &QPushButton::clicked, this, &MUCReasonsEditor::save);
    connect(btnOk, &QPushButton::clicked, this, &MUCReasonsEditor::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

MUCReasonsEditor::~MUCReasonsEditor()
{
    delete d;
}

QString MUCReasonsEditor::reason() const
{
    return d->reason;
}

QStringList MUCReasonsEditor::savedReasons()
{
    return KivOptions::instance()->getOption(QLatin1String(reasonsOption), QStringList()).toStringList();
}

// On cancel *reason is left untouched. A null pointer is accepted, and then only the edits to the
// list have an effect.
bool MUCReasonsEditor::pickReason(QWidget *parent, QString *reason)
{
    MUCReasonsEditor editor(parent);
    if (editor.exec() != QDialog::Accepted)
        return false;
    if (reason)
        *reason = editor.reason();
    return true;
}

void MUCReasonsEditor::addButtonClicked()
{
    // Surrounding blanks go, and a field of blanks adds nothing. A text that is already in the
    // list is added a second time.
    const QString text = d->txtReason->text().trimmed();
    if (!text.isEmpty())
        d->lstReasons->addItem(text);
}

void MUCReasonsEditor::removeButtonClicked()
{
    // takeItem() hands the row over to the caller, so it must be deleted here. Without a current
    // row nothing happens.
    if (QListWidgetItem *item = d->lstReasons->currentItem())
        delete d->lstReasons->takeItem(d->lstReasons->row(item));
}

void MUCReasonsEditor::save()
{
    QStringList reasons;
    for (int i = 0; i < d->lstReasons->count(); ++i)
        reasons.append(d->lstReasons->item(i)->text());
    KivOptions::instance()->setOption(QLatin1String(reasonsOption), reasons);
}

void MUCReasonsEditor::currentChanged(const QString &text)
{
    d->txtReason->setText(text);
}

void MUCReasonsEditor::accept()
{
    // The reason is set before QDialog::accept() ends exec(), because pickReason() reads it right
    // after. It is the field's text untrimmed, whether or not the list holds it.
    save();
    d->reason = d->txtReason->text();
    QDialog::accept();
}
