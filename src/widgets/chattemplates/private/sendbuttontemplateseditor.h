#pragma once

#include <QtWidgets/QDialog>

class QAction;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The dialog that edits the message templates as a tree of folders, texts and
// separators; it stores them when accepted and deletes itself when closed.
class SendButtonTemplatesEditor : public QDialog {
    Q_OBJECT

public:
    enum ItemType { TemplateItem = 0, SeparatorItem = 1000 };

    explicit SendButtonTemplatesEditor(QWidget *parent = nullptr);

    // The stored strings of one item and what lies below it.
    static QStringList collectTemplates(const QTreeWidgetItem *item, const QString &prefix);

public slots:
    void addRootTemplate();
    void addChildTemplate();
    void addRootSeparator();
    void addChildSeparator();
    void removeTemplate();
    void editTemplate();
    void upTemplate();
    void downTemplate();
    void selectionChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    void contextMenu(const QPoint &position);
    void accept() override;
    void reject() override;

private:
    void buildForm();
    void loadTemplates();
    void moveCurrent(int step);
    static QTreeWidgetItem *newTemplateItem(const QString &text);
    static QTreeWidgetItem *newSeparatorItem();

    QLineEdit *txtTemplate = nullptr;
    QTreeWidget *lstTemplates = nullptr;
    QToolButton *btnUp = nullptr;
    QToolButton *btnDown = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnOk = nullptr;
    QPushButton *btnCancel = nullptr;
    QAction *addTemplateAction = nullptr;
    QAction *addChildTemplateAction = nullptr;
    QAction *addSeparatorAction = nullptr;
    QAction *addChildSeparatorAction = nullptr;
    QAction *editAction = nullptr;
    QAction *removeAction = nullptr;
    QAction *upAction = nullptr;
    QAction *downAction = nullptr;
};
