/*
 * Builds a small read-only text viewer by hand, without a form file. Both constructors end in
 * Private::build, which creates the widgets, connects OK to accept() and then loads the text, so
 * the accessors return valid pointers as soon as construction is over. The file constructor
 * differs just in reading its text first.
 */
#include "showtextdlg.h"

#include "filehelpers.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

class ShowTextDlg::Private {
public:
    QTextEdit *textEdit = nullptr;
    QDialogButtonBox *buttonBox = nullptr;

    void build(ShowTextDlg *dialog, const QString &text, bool rich)
    {
        if (dialog->objectName().isEmpty())
            dialog->setObjectName(QStringLiteral("ShowTextDlg"));
        // Closing deletes the dialog, so it must be created with new and not used after it was
        // closed.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto *verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        verticalLayout->setContentsMargins(8, 8, 8, 8);
        textEdit = new QTextEdit(dialog);
        textEdit->setObjectName(QStringLiteral("textEdit"));
        textEdit->setReadOnly(true);
        textEdit->setAcceptRichText(rich);
        verticalLayout->addWidget(textEdit);
        // Has no parent at first; addLayout() below hands it to verticalLayout.
        auto *horizontalLayout = new QHBoxLayout;
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
        buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setCenterButtons(true);
        horizontalLayout->addWidget(buttonBox);
        verticalLayout->addLayout(horizontalLayout);
        QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);

        if (rich) {
            // setText() guesses the format, so text without markup is still shown as plain text
            // here.
            textEdit->setText(text);
            // Makes links usable by mouse and keyboard. These flags do not include editing, so the
            // text stays read-only.
            textEdit->setTextInteractionFlags(Qt::TextBrowserInteraction);
        } else {
            // Plain means plain: a listing that happens to look like markup stays as it is.
            textEdit->setPlainText(text);
        }
        dialog->resize(560, 384);
    }
};

ShowTextDlg::ShowTextDlg(const QString &text, bool nonfile, bool rich, QWidget *parent)
    : QDialog(parent)
    , d(new Private)
{
    Q_UNUSED(nonfile)
    d->build(this, text, rich);
}

ShowTextDlg::ShowTextDlg(const QString &fileName, bool rich, QWidget *parent)
    : QDialog(parent)
    , d(new Private)
{
    d->build(this, FileUtil::readFileText(fileName), rich);
}

ShowTextDlg::~ShowTextDlg()
{
    // Frees just the pointer holder; the widgets are children of the dialog and go with it.
    delete d;
}

QTextEdit *ShowTextDlg::textEdit() const
{
    return d->textEdit;
}

QDialogButtonBox *ShowTextDlg::buttonBox() const
{
    return d->buttonBox;
}
