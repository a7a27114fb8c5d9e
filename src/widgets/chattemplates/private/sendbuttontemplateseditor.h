#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <memory>

class QAction;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TemplateSettings;

// The dialog that edits the message templates as a tree of folders, texts and
// separators; it stores them when accepted and deletes itself when closed.
class SendButtonTemplatesEditor : public QDialog {
    Q_OBJECT

public:
    enum ItemType { TemplateItem = 0, SeparatorItem = 1000 };

    // Without settings the editor reads and stores the process-wide options.
    explicit SendButtonTemplatesEditor(QWidget *parent = nullptr, TemplateSettings *settings = nullptr);
    ~SendButtonTemplatesEditor() override;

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

    std::unique_ptr<TemplateSettings> ownSettings;
    // The templates' owner may go first: the editor is a window of its own.
    QPointer<TemplateSettings> settings;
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
