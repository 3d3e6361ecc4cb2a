// Searching a list: a search bar, and while it is in use a dimmed cover over the list and, once text
// is typed, a plain results table in its place. The owner filters on searchTextChanged and reloads the
// results table, which has its own data source and delegate. Esc or Cancel ends the search.
// Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

class QKeyEvent;

namespace platform::ui {

class TableView;

// What every searched list shows while a search finds nothing: one look across the app.
QLabel* makeNoResultsLabel(const QString& text);

class SearchBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit SearchBar(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QString text() const;
    void setText(const QString& text);
    void setPlaceholder(const QString& text);
    // The Cancel button beside the field (shown while a search is active).
    void setShowsCancel(bool shows);
    bool showsCancel() const { return showsCancel_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString& text);
    void began();
    void submitted();
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void enableClearButton();

    QLineEdit* field_;
    QToolButton* cancel_;
    bool showsCancel_ = false;
};

class SearchController : public QObject {
    Q_OBJECT
public:
    // `area` is the widget the results cover (the list's screen); the bar may sit inside it.
    SearchController(SearchBar* bar, QWidget* area);
    ~SearchController() override;

    SearchBar* searchBar() const { return bar_; }
    TableView* resultsTable() const { return results_; }
    bool isActive() const { return active_; }
    void setActive(bool active);
    // Shown in the results table while it has no rows (the label is made once the search first
    // begins).
    void setNoResultsText(const QString& text);
    // With an empty text the results table shows (the owner lists everything) instead of the dimmed
    // cover: for a list that is picked from by searching only.
    void setShowsResultsWithoutText(bool shows) { showsWithoutText_ = shows; }
    bool showsResultsWithoutText() const { return showsWithoutText_; }
    // The results table stays out of sight and the dimmed cover stays while text is typed: for a
    // screen that hands the typed text to another screen when it is submitted.
    void setKeepsCoverWhileTyping(bool keeps) { keepsCover_ = keeps; }
    bool keepsCoverWhileTyping() const { return keepsCover_; }

Q_SIGNALS:
    void activeChanged(bool active);
    void searchTextChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void textChanged(const QString& text);
    void makeNoResultsLabel();
    bool resultsKey(const QKeyEvent* key);

    QPointer<SearchBar> bar_;
    const QObject* barObject_ = nullptr;
    const QObject* fieldObject_ = nullptr;
    QPointer<QWidget> area_;
    QWidget* dim_;
    TableView* results_;
    QString noResultsText_;
    bool active_ = false;
    bool showsWithoutText_ = false;
    bool keepsCover_ = false;
};

} // namespace platform::ui
