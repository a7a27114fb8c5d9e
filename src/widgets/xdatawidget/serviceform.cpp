/*
 * Shows either an old-style form or a data form in one grid and reads the entries back. Both show
 * methods call clear() first, so at most one kind is present, and the reader for the other kind
 * returns an empty result.
 */
#include "serviceform.h"

#include "xdata.h"
#include "xdatawidget.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

class ServiceForm::Private {
public:
    QGridLayout *grid = nullptr;
    XMPP::Form form;
    QList<QLabel *> labels;
    QList<QLineEdit *> edits;
    XDataWidget *dataForm = nullptr;

    QWidget *container() const { return grid->parentWidget(); }
    // Uses the item count as the row number: from an empty grid, the first label gets row 0, its
    // edit row 1 and the next label row 2.
    void append(QWidget *widget) { grid->addWidget(widget, grid->count(), 0); }
};

ServiceForm::ServiceForm(QGridLayout *grid)
    : d(new Private)
{
    d->grid = grid;
}

ServiceForm::~ServiceForm() = default;

void ServiceForm::showLegacyForm(const XMPP::Form &form)
{
    clear();
    d->form = form;
    for (const XMPP::FormField &field : form) {
        auto *label = new QLabel(field.fieldName(), d->container());
        // The name comes from the service and must not be read as markup.
        label->setTextFormat(Qt::PlainText);
        auto *edit = new QLineEdit(d->container());
        d->append(label);
        d->append(edit);
        if (field.isSecret())
            edit->setEchoMode(QLineEdit::Password);
        edit->setText(field.value());
        d->labels.append(label);
        d->edits.append(edit);
    }
}

void ServiceForm::showDataForm(
    const XMPP::XData &data, XMPP::Client *client, const XMPP::Jid &owner, QNetworkAccessManager *network)
{
    clear();
    d->dataForm = new XDataWidget(d->container(), client, owner, network);
    d->append(d->dataForm);
    d->dataForm->loadForm(data, false);
    d->dataForm->show();
}

void ServiceForm::clear()
{
    // A deleted widget leaves its layout, so the grid's count drops again for the next append().
    // Pointers handed out earlier by legacyEdits() or dataFormWidget() dangle from here on.
    qDeleteAll(d->labels);
    qDeleteAll(d->edits);
    d->labels.clear();
    d->edits.clear();
    delete d->dataForm;
    d->dataForm = nullptr;
    d->form = XMPP::Form();
}

XDataWidget *ServiceForm::dataFormWidget() const
{
    return d->dataForm;
}

QList<QLineEdit *> ServiceForm::legacyEdits() const
{
    return d->edits;
}

XMPP::Form ServiceForm::filledLegacyForm() const
{
    XMPP::Form filled = d->form;
    // Edit i belongs to field i, because showLegacyForm() appends one edit for each field in
    // order.
    for (int i = 0; i < filled.size() && i < d->edits.size(); ++i)
        filled[i].setValue(d->edits.at(i)->text());
    return filled;
}

XMPP::XData ServiceForm::filledDataForm() const
{
    XMPP::XData data;
    if (d->dataForm)
        data.setFields(d->dataForm->fields());
    return data;
}
