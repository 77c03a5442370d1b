// QtFrontEnd: dialog 126 as a QDialog, laid out in dialog units.
#include "frontend/qt/qt_front_end.h"

#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <condition_variable>

#include "client/dialog_control.h"
#include "client/patch_client.h"
#include "frontend/qt/app_icon.h"

namespace corvanth {
namespace {

// Period of the refresh timer that applies changes made off the GUI thread: 33 ms gives at most
// about 30 redraws a second, whatever rate the worker reports at.
constexpr int kRedrawIntervalMs = 33;  // at most 30 redraws a second

// The font of each language's template, with the fonts of this platform.
const char* fontFamilyFor(Language language) {
  // There is no default case: usEnglish breaks out to the shared fallback, and so does any value
  // outside the enum, so every language gets a family name.
  switch (language) {
    case Language::korean: return "Noto Sans CJK KR";
    case Language::japanese: return "Noto Sans CJK JP";
    case Language::traditionalChinese: return "Noto Sans CJK TC";
    case Language::simplifiedChinese: return "Noto Sans CJK SC";
    case Language::usEnglish: break;
  }
  return "DejaVu Sans";
}

// Button 2's text in each language's template; the client never changes it.
const char* closeButtonTextFor(Language language) {
  // Same layout as fontFamilyFor: usEnglish, and any value outside the enum, gets the fallback
  // "Exit".
  switch (language) {
    case Language::korean: return "종 료";
    case Language::japanese: return "終了";
    case Language::traditionalChinese: return "結束";
    case Language::simplifiedChinese: return "结束";
    case Language::usEnglish: break;
  }
  return "Exit";
}

// Notice files come with the desktop platform's line ends.
QString plainText(const std::string& text) {
  // The text is read as UTF-8, and each CRLF pair becomes a single newline so the plain-text box
  // sees one line end per line.
  QString out = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return out;
}

// Rounds to the nearest integer instead of truncating, with halves going up for non-negative
// values: mulDiv(255, 7, 4) = (1785 + 2) / 4 = 446.
int mulDiv(int value, int numerator, int denominator) {
  return (value * numerator + denominator / 2) / denominator;
}

}  // namespace

// The window itself: its controls, and the user's actions turned into the
// dialog procedure's messages.
class PatchDialogWindow : public QDialog {
 public:
  // Sets the window up completely: caption, icon, font, fixed size, then every control in template
  // order, placed in dialog units derived from this font.
  PatchDialogWindow(QtFrontEnd* owner, Language language) : owner_(owner) {
    // The template's caption in the player's language.
    MessageCatalog catalog(language);
    setWindowTitle(QString::fromUtf8(catalog.message(6)));
    setWindowIcon(corvanthIcon());
    // Title bar, system menu and close box; no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font(QString::fromUtf8(fontFamilyFor(language)));
    font.setPointSize(9);
    setFont(font);

    // Dialog units: a quarter of the font's average character width
    // across, an eighth of its height down.
    QFontMetrics metrics(font);
    // The 52 letters are divided by 26, which gives twice the average width; (x + 1) / 2 then
    // halves it with rounding. For example, an advance of 338 gives 13, then (13 + 1) / 2 = 7,
    // i.e. 6.5 rounded up.
    baseX_ = (metrics.horizontalAdvance(
                  QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                  26 + 1) / 2;
    // The full font height; unitsY divides it by 8, so one vertical unit is an eighth of a line.
    baseY_ = metrics.height();
    // With baseX_ 7 and baseY_ 16 the window is mulDiv(255, 7, 4) = 446 by mulDiv(249, 16, 8) =
    // 498 pixels, and it cannot be resized.
    setFixedSize(unitsX(255), unitsY(249));

    // Template order, which is also the tab order.
    auto* noticeTitle = addLabel(kNoticeTitle, "noticeTitle", 4, 4, 140, 15, "");
    noticeTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    noticeBox_ = new QPlainTextEdit(this);
    noticeBox_->setObjectName(QStringLiteral("noticeBox"));
    noticeBox_->setReadOnly(true);
    noticeBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    noticeBox_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    noticeBox_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    noticeBox_->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    place(noticeBox_, kNoticeBox, 3, 20, 250, 150);
    // The status line starts with a single space, not empty text.
    addLabel(kStatusLine, "statusLine", 3, 178, 250, 10, " ");
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setTextVisible(false);  // a plain, smooth bar
    bar_->setRange(0, 100);
    bar_->setValue(0);
    place(bar_, kProgressBar, 3, 194, 250, 9);
    // Both captions start hidden; a showControl call for their numbers makes them visible when
    // applyPending runs.
    addLabel(kRemainingTimeLabel, "remainingTimeLabel", 3, 210, 33, 9, "RestTime")->hide();
    addLabel(kRemainingTimeValue, "remainingTimeValue", 45, 211, 100, 8, " ");
    addLabel(kSpeedLabel, "speedLabel", 3, 232, 30, 12, "Speed")->hide();
    addLabel(kSpeedValue, "speedValue", 45, 232, 100, 12, " ");
    // As the default button, start is what Enter presses while no other button holds the focus.
    auto* start = addButton(kStartButton, "startButton", 148, 220, "Ok");
    start->setDefault(true);
    auto* close = addButton(kCloseButton, "closeButton", 202, 220, closeButtonTextFor(language));
    // Enter on a focused button 2 must not stand in for the default button.
    close->setAutoDefault(false);
    setTabOrder(start, close);
  }

  // Returns null for a number that was never placed; every caller checks for that before using the
  // result.
  QWidget* control(int number) const {
    auto found = controls_.find(number);
    return found == controls_.end() ? nullptr : found->second;
  }

  // The widget's type picks the setter. A number with no control yields null, which matches no
  // branch, so the text is dropped.
  void setText(int number, const std::string& text) {
    QWidget* widget = control(number);
    if (widget == noticeBox_) {
      noticeBox_->setPlainText(plainText(text));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
      button->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
  }

  // Example: a range of 0 gives maximum 1 and value 0. Position 150 with range 100 is clamped to
  // 100, and -5 is clamped to 0.
  void setBar(int position, int range) {
    // A range of 0..0 shows an empty bar here, never Qt's busy indicator.
    int maximum = range > 0 ? range : 1;
    bar_->setRange(0, maximum);
    bar_->setValue(range > 0 ? std::clamp(position, 0, maximum) : 0);
  }

  // Without a primary screen the window keeps its current position.
  void centreOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) move(screen->availableGeometry().center() - rect().center());
  }

 protected:
  // Escape.
  void reject() override { owner_->dispatch(kMessageCommand, kCloseButton); }
  // The close box: the dialog procedure decides, so Qt never closes it alone.
  void closeEvent(QCloseEvent* event) override {
    // Ignoring the event keeps the window open. The dialog procedure gets kMessageClose instead,
    // and only an endDialog call hides the window.
    event->ignore();
    owner_->dispatch(kMessageClose, 0);
  }

 private:
  // Converts horizontal units to pixels: 50 units at baseX_ 7 gives (350 + 2) / 4 = 88.
  int unitsX(int units) const { return mulDiv(units, baseX_, 4); }
  int unitsY(int units) const { return mulDiv(units, baseY_, 8); }

  // Records the widget under its number so control, setText and applyPending can find it; placing
  // a second widget under the same number replaces the first in the map.
  void place(QWidget* widget, int number, int x, int y, int width, int height) {
    widget->setGeometry(unitsX(x), unitsY(y), unitsX(width), unitsY(height));
    controls_[number] = widget;
  }

  QLabel* addLabel(int number, const char* name, int x, int y, int width, int height,
                   const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text), this);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(label, number, x, y, width, height);
    return label;
  }

  QPushButton* addButton(int number, const char* name, int x, int y, const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setFocusPolicy(Qt::StrongFocus);  // tab stop
    place(button, number, x, y, 50, 14);
    // A click reaches the dialog procedure as kMessageCommand carrying the button's control
    // number. dispatch drops it once the dialog has ended.
    connect(button, &QPushButton::clicked, this,
            [this, number] { owner_->dispatch(kMessageCommand, number); });
    return button;
  }

  QtFrontEnd* owner_;
  // Fallback values; the constructor replaces both from the font's metrics before any control is
  // placed.
  int baseX_ = 6;
  int baseY_ = 13;
  std::map<int, QWidget*> controls_;
  QPlainTextEdit* noticeBox_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

// The status line's font and contents width are copied here, so fitsOnOneLine can measure text on
// the worker thread without touching the widget.
QtFrontEnd::QtFrontEnd(Language language)
    : window_(std::make_unique<PatchDialogWindow>(this, language)) {
  QWidget* statusLine = window_->control(kStatusLine);
  statusFont_ = statusLine->font();
  statusWidth_ = statusLine->contentsRect().width();
  // The timer is parented to the window, so it is destroyed with the window. Each timeout applies
  // whatever the worker queued.
  refreshTimer_ = new QTimer(window_.get());
  refreshTimer_->setInterval(kRedrawIntervalMs);
  QObject::connect(refreshTimer_, &QTimer::timeout, window_.get(), [this] { applyPending(); });
}

QtFrontEnd::~QtFrontEnd() = default;

QDialog* QtFrontEnd::dialog() const { return window_.get(); }

QWidget* QtFrontEnd::control(int number) const { return window_->control(number); }

bool QtFrontEnd::onGuiThread() const { return QThread::currentThread() == window_->thread(); }

int QtFrontEnd::runModal(PatchClient* client) {
  client_ = client;
  ended_ = false;
  result_ = 0;
  // Binds the controls, sets the first texts and starts the worker.
  client->handleDialogMessage(this, kMessageInitDialog, 0, 0);
  if (!ended_) {
    // Not Qt-modal: the worker's boxes, which have no owner, must not be
    // blocked by the dialog, nor the dialog by them.
    window_->centreOnScreen();
    window_->show();
    refreshTimer_->start();
    QEventLoop loop;
    loop_ = &loop;
    // ended_ is checked again so an end that arrived before exec cannot leave the loop waiting for
    // a quit that has already been issued.
    if (!ended_) loop.exec();
    loop_ = nullptr;
  }
  // Stopping the timer and applying once more lets the last changes queued by the worker land
  // before the window is hidden.
  refreshTimer_->stop();
  applyPending();
  window_->hide();
  client_ = nullptr;
  return result_;
}

// Messages are dropped outside runModal and after endDialog, so the procedure never sees input for
// a dialog that has ended.
void QtFrontEnd::dispatch(int message, int first) {
  if (client_ != nullptr && !ended_) client_->handleDialogMessage(this, message, first, 0);
}

// Every setter follows the same pattern: record the change under mutex_, apply it at once on the
// GUI thread, otherwise leave it for the timer. A later text for the same control replaces one not
// yet applied.
void QtFrontEnd::setControlText(int control, const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_[control] = text;
  }
  if (onGuiThread()) applyPending();
}

// Only the status line is measured; every other control reports true. Text containing a newline
// never fits.
bool QtFrontEnd::fitsOnOneLine(int control, const std::string& text) {
  if (control != kStatusLine) return true;
  // Font metrics are safe off the GUI thread; the font and width are copies.
  QFontMetrics metrics(statusFont_);
  QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return !line.contains(QLatin1Char('\n')) && metrics.horizontalAdvance(line) <= statusWidth_;
}

// Calls for any control other than the bar are ignored, as they are in setProgressRange.
void QtFrontEnd::setProgressPosition(int control, int position) {
  if (control != kProgressBar) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = position;
    positionPending_ = true;
  }
  if (onGuiThread()) applyPending();
}

void QtFrontEnd::setProgressRange(int control, int maximum) {
  if (control != kProgressBar) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    range_ = maximum;
    rangePending_ = true;
  }
  if (onGuiThread()) applyPending();
}

void QtFrontEnd::focusControl(int control) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the most recent request is kept, and 0 stands for no request.
    focus_ = control;
  }
  if (onGuiThread()) applyPending();
}

void QtFrontEnd::showControl(int control) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shown_[control] = true;
  }
  if (onGuiThread()) applyPending();
}

void QtFrontEnd::enableControl(int control, bool enabled) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    enabled_[control] = enabled;
  }
  if (onGuiThread()) applyPending();
}

// Takes the queued changes out under the lock and applies them after releasing it, so the worker
// is never blocked while widgets update.
void QtFrontEnd::applyPending() {
  std::map<int, std::string> texts;
  std::map<int, bool> shown;
  std::map<int, bool> enabled;
  bool barChanged = false;
  int position = 0;
  int range = 0;
  int focus = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    texts.swap(texts_);
    shown.swap(shown_);
    enabled.swap(enabled_);
    barChanged = positionPending_ || rangePending_;
    positionPending_ = rangePending_ = false;
    position = position_;
    range = range_;
    focus = focus_;
    // Clearing focus_ makes each focus request apply once, instead of on every timer tick.
    focus_ = 0;
  }
  for (const auto& [number, text] : texts) window_->setText(number, text);
  for (const auto& [number, on] : shown) {
    if (QWidget* widget = control(number)) widget->setVisible(on);
  }
  // Before the focus: a disabled control cannot take it.
  for (const auto& [number, on] : enabled) {
    if (QWidget* widget = control(number)) widget->setEnabled(on);
  }
  // The bar is touched only when its position or range changed since the last apply.
  if (barChanged) window_->setBar(position, range);
  if (focus != 0) {
    if (QWidget* widget = control(focus)) widget->setFocus();
  }
}

BoxAnswer QtFrontEnd::messageBox(const std::string& text, const std::string& caption,
                                 BoxButtons buttons) {
  // On the GUI thread a nested event loop waits for the answer, and the dialog keeps handling
  // events while it waits.
  if (onGuiThread()) {
    BoxAnswer answer = BoxAnswer::no;
    QEventLoop loop;
    showBox(text, caption, buttons, [&](BoxAnswer a) {
      answer = a;
      loop.quit();
    });
    loop.exec();
    return answer;
  }
  // The worker waits here; the GUI thread shows the box and goes on serving
  // the dialog until the box is answered.
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  BoxAnswer answer = BoxAnswer::no;
  // The lambda captures the worker's locals by reference. That holds because the worker blocks
  // below until done is set, so those locals outlive the callback.
  QMetaObject::invokeMethod(
      window_.get(),
      [&, this] {
        applyPending();  // the box follows the texts set before it
        showBox(text, caption, buttons, [&](BoxAnswer a) {
          std::lock_guard<std::mutex> lock(mutex);
          answer = a;
          done = true;
          answered.notify_one();
        });
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate guards against spurious wakeups; the worker returns only after the box has been
  // answered.
  answered.wait(lock, [&] { return done; });
  return answer;
}

// The box has no parent, is not modal, and deletes itself when closed. A box that is never shown
// has to be deleted by its caller.
QMessageBox* QtFrontEnd::makeBox(const std::string& text, const std::string& caption,
                                BoxButtons buttons) {
  bool yesNo = buttons == BoxButtons::yesNo;
  auto* box = new QMessageBox(
      yesNo ? QMessageBox::Question : QMessageBox::NoIcon,
      QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
      yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, nullptr);
  box->setObjectName(QStringLiteral("messageBox"));
  box->setWindowIcon(corvanthIcon());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  return box;
}

void QtFrontEnd::showBox(const std::string& text, const std::string& caption,
                         BoxButtons buttons, std::function<void(BoxAnswer)> done) {
  bool yesNo = buttons == BoxButtons::yesNo;
  QMessageBox* box = makeBox(text, caption, buttons);
  // An Ok box always reports ok. A Yes/No box closed without a clicked button, or with any button
  // other than Yes, reports no.
  QObject::connect(box, &QMessageBox::finished, box, [box, yesNo, done] {
    if (!yesNo) {
      done(BoxAnswer::ok);
    } else {
      bool yes = box->clickedButton() != nullptr &&
                 box->standardButton(box->clickedButton()) == QMessageBox::Yes;
      done(yes ? BoxAnswer::yes : BoxAnswer::no);
    }
  });
  box->show();
  box->raise();
  box->activateWindow();
}

void QtFrontEnd::endDialog(int result) {
  // A call from the worker is re-queued onto the GUI thread, so ended_, result_ and the loop are
  // only ever changed there.
  if (!onGuiThread()) {
    QMetaObject::invokeMethod(window_.get(), [this, result] { endDialog(result); },
                              Qt::QueuedConnection);
    return;
  }
  ended_ = true;
  result_ = result;
  window_->hide();
  // loop_ is null before the loop starts; ended_ then stops runModal from entering it.
  if (loop_ != nullptr) loop_->quit();
}

}  // namespace corvanth
