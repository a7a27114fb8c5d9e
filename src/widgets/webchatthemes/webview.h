#pragma once

#include "textsearchable.h"

#include <QtCore/QList>
#include <QtCore/QTimer>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

#include <optional>

class QAction;
class QWebEngineFindTextResult;
class QMenu;

// The web view of chat pages: no drops, plug-ins or local storage, a small context menu
// that the chat view can extend, copying of the page selection and developer tools.
class WebView : public QWebEngineView, public TextSearchable {
    Q_OBJECT

public:
    explicit WebView(QWidget *parent = nullptr);
    ~WebView() override;

    // Offered in the context menu while text is selected; owned by the caller.
    void addContextMenuAction(QAction *action);
    // Connects the page's copy, cut, inspect and load signals; needed again after setPage.
    void connectPageActions();
    bool isLoading() const;

    void findText(
        const QString &text, bool backward, bool caseSensitive, std::function<void(bool found)> done) override;

public slots:
    void copySelected();

protected slots:
    void linkClickedEvent(const QUrl &url);
    void textCopiedEvent();
    void loadStartedEvent();
    void loadFinishedEvent(bool ok);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    // The menu for the page's last context-menu request, owned by the caller; null while
    // loading and for links the enclosing view answers itself.
    QMenu *createContextMenu();

private:
    struct FindRequest {
        QString text;
        QWebEnginePage::FindFlags flags;
        std::function<void(bool found)> done;
    };

    void openDevTools();
    void startFind(FindRequest request);
    void findFinished(const QWebEngineFindTextResult &result);

    bool loading = false;
    QList<QAction *> contextMenuActions;
    QString lastFindText;
    QWebEnginePage::FindFlags lastFindFlags;
    // One search at a time: the engine drops a search that a newer one overtakes and
    // reports it as finished without matches, so the newest waits for the running one.
    std::optional<FindRequest> runningFind;
    std::optional<FindRequest> waitingFind;
    QTimer *findGuard = nullptr;
};
