// The console as a Qt window: a scroll area that draws the ring row by row
// from the bottom up, feeds keys to the console's input rules, and runs the
// thread's event loop while a line is awaited. Built into liblanto_qt.so,
// which Lanto loads only when a Qt application runs on the calling thread.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "console/console_core.h"
#include "console/lanto.h"
#include "console/qt_window_binding.h"
#include "platform/window_messages.h"

namespace lanto {

namespace {

// Shows the console's ring in a Qt window and turns key presses into calls on the console core.
// QtView carries out what the core asks of a view, while ConsoleWidget paints straight from the
// core's model and holds no copy of the text. The model's scroll_back is the shared scroll state,
// and the vertical bar shows it reversed. Keys go to the core, whose wait_ended flag stops the
// event loop in wait_for_line. Closing detaches the widget from the view first and deletes it
// later, so each view method checks or allows for a widget that is gone.
constexpr int kFlashMillis = 1500;
constexpr int kRepaintMillis = 50;
constexpr int kTitleSavedChars = 63;
constexpr int kTitleWaitingChars = 127;
constexpr const char* kAwaitingInput = " - Awaiting Input";
constexpr uint32_t kChildStyle = 0x40000000;  // the console fills its parent's client area
constexpr uint32_t kVisibleStyle = 0x10000000;
constexpr int kPlacementWidth = 400;
constexpr int kPlacementHeight = 200;

// Red sits in the low byte, so 0xFF8000 becomes red 0, green 128, blue 255.
QColor qcolour(Colour c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The font of a setting: the described face when the system has it, else
// the system's fixed-pitch font; always fixed pitch.
QFont font_of(const FontSetting& setting) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!setting.description) return fixed;
    const FontDescription& desc = *setting.description;
    QFont f = fixed;
    // Checked by name because QFont would otherwise silently substitute some other family for a
    // missing face.
    if (QFontDatabase::families().contains(QString::fromStdString(desc.face), Qt::CaseInsensitive))
        f = QFont(QString::fromStdString(desc.face));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    // The sign of the height is dropped and tiny sizes are raised: -16 gives 16 pixels, 2 gives 4.
    // Zero leaves the font's own size.
    if (desc.height != 0) f.setPixelSize(std::max(4, std::abs(desc.height)));
    // Weight 0 counts as not given and becomes 400, the normal weight; the clamp keeps other
    // values in the range QFont accepts.
    f.setWeight(QFont::Weight(std::clamp(desc.weight == 0 ? 400 : desc.weight, 1, 1000)));
    f.setItalic(desc.italic);
    return f;
}

// The scroll area that draws the ring. Its cell size comes from the font, its scroll ranges from
// the cell size and the viewport, so a change of font or size must pass through update_ranges
// before the next paint.
class ConsoleWidget : public QAbstractScrollArea {
public:
    ConsoleWidget() {
        // QtView::close deletes the widget itself; a close event alone must not destroy it.
        setAttribute(Qt::WA_DeleteOnClose, false);
        setFocusPolicy(Qt::StrongFocus);
        // A click lands on the viewport, so the proxy passes the focus on to this widget, where
        // the key handler is.
        viewport()->setFocusProxy(this);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
            // The bar runs from oldest to newest while scroll_back counts from the newest. With a
            // maximum of 476, bar value 476 means scroll_back 0 and bar value 0 means the oldest
            // text.
            core().model.scroll_back = std::max(0, maximum_ - v);
            viewport()->update();
        });
        connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
            offset_ = v;
            viewport()->update();
        });
        connect(&flash_, &QTimer::timeout, this, [this] {
            if (isMinimized()) QApplication::alert(this);
        });
        restyle_font();
    }

    void restyle_font() {
        font_ = font_of(core().settings.font);
        setFont(font_);  // what the console draws with, for those who ask the widget
        QFontMetrics m(font_);
        // At least 1, as update_ranges divides by both cell sizes.
        char_width_ = std::max(1, m.horizontalAdvance(QLatin1Char('M')));
        line_height_ = std::max(1, m.height() + m.leading());
        update_ranges();
        viewport()->update();
    }

    // Visible rows and columns, the scroll maxima and the thumbs.
    void update_ranges() {
        ConsoleModel& model = core().model;
        int rows = viewport()->height() / line_height_;
        int columns = viewport()->width() / char_width_;
        maximum_ = ConsoleModel::scroll_maximum(model.lines(), rows);
        // A taller window has a smaller maximum, so an old scroll position may now lie beyond it.
        model.scroll_back = std::min(model.scroll_back, maximum_);
        // setRange can clamp the bar's old value and report it; unblocked, that signal would
        // overwrite scroll_back or offset_ before the right value is set.
        QSignalBlocker hold_v(verticalScrollBar()), hold_h(horizontalScrollBar());
        verticalScrollBar()->setRange(0, maximum_);
        verticalScrollBar()->setPageStep(std::max(1, rows));
        verticalScrollBar()->setValue(maximum_ - model.scroll_back);
        // A model 80 wide in a window of 50 columns can move right by 30; a window wider than the
        // model gives 0.
        int hmax = std::max(0, model.width() - columns);
        offset_ = std::min(offset_, hmax);
        horizontalScrollBar()->setRange(0, hmax);
        horizontalScrollBar()->setPageStep(std::max(1, columns));
        horizontalScrollBar()->setValue(offset_);
        rows_ = rows;
        columns_ = columns;
    }

    // Moves the bar to wherever the model's scroll_back stands, so the model must be changed
    // first. After a write that is 0, the newest line; scroll_by_key uses it for any position.
    void follow_newest() {
        QSignalBlocker hold(verticalScrollBar());
        verticalScrollBar()->setValue(maximum_ - core().model.scroll_back);
        viewport()->update();
    }

    // After a write that started new lines: a program that writes for a long
    // time without returning to the event loop still shows its output, at
    // most every kRepaintMillis.
    void show_progress() {
        if (isMinimized() || (painted_.isValid() && painted_.elapsed() < kRepaintMillis)) return;
        // repaint draws at once, whereas update would wait for an event loop the writing program
        // may not reach for a long time.
        painted_.start();
        viewport()->repaint();
    }

    // Works on copies of the vertical and horizontal positions, then stores both. A page moves by
    // one less than the visible count: with 25 rows, PageDown from 30 goes to 6 and from 25 or
    // less to 0.
    void scroll_by_key(Key k) {
        int s = core().model.scroll_back, m = maximum_, r = rows_;
        int h = offset_, hmax = horizontalScrollBar()->maximum(), v = columns_;
        switch (k) {
        case Key::Up: if (s < m) ++s; break;
        case Key::Down: if (s > 0) --s; break;
        case Key::PageUp: s = std::min(s + r - 1, m); break;
        case Key::PageDown: s = s - r > 0 ? s - r + 1 : 0; break;
        case Key::Home: s = m; break;
        case Key::End: s = 0; break;
        case Key::Left: if (h > 0) --h; break;
        case Key::Right: if (h < hmax) ++h; break;
        case Key::CtrlLeft: h = h - v > 0 ? h - v + 1 : 0; break;
        case Key::CtrlRight: h = std::min(h + v - 1, hmax); break;
        default: return;
        }
        // With no full row visible, PageUp computes s - 1, which can be -1.
        core().model.scroll_back = std::max(0, s);
        // This signal is not blocked: the valueChanged handler is what stores the new offset_.
        horizontalScrollBar()->setValue(h);
        follow_newest();
    }

    // Starts the reminder timer, which alerts only while the window is minimised, and repaints
    // because the caret is drawn only while input is awaited.
    void start_wait() {
        flash_.start(kFlashMillis);
        viewport()->update();
    }
    void stop_wait() {
        flash_.stop();
        viewport()->update();
    }

    // Set by QtView::close before it hides the window; a close event after that is accepted
    // without asking the core again.
    bool really_closing = false;
    // Set when a close request has to wait for the read to end; wait_for_line then does the
    // closing.
    bool close_after_wait = false;
    std::function<void()> on_close;  // the view's close

protected:
    void paintEvent(QPaintEvent*) override {
        ConsoleCore& c = core();
        const ConsoleModel& model = c.model;
        QPainter p(viewport());
        QColor background = qcolour(model.colours().background());
        p.fillRect(viewport()->rect(), background);
        // The background is already filled, so a window without a ring is still painted. Going on
        // would divide by a row count of zero.
        if (!model.ready()) return;
        p.setFont(font_);
        QFontMetrics metrics(font_);
        const int n = model.lines();
        const int bottom = viewport()->height();
        const int s = model.scroll_back;
        int caret_x = -1, caret_y = -1;
        // Goes from the newest row upwards and stops at the window's top edge, so the cost depends
        // on the window's height and not on the ring's size.
        for (int r = n - 1; r >= 0; --r) {
            // The last view row starts two line heights above the bottom, leaving one row free
            // below it. With 500 rows, 16-pixel lines and a height of 400, row 499 is at 368 and
            // row 498 at 352.
            int y = bottom - (n + 1 - r) * line_height_;
            if (y + line_height_ <= 0) break;
            if (y >= bottom) continue;
            int ring_row = model.ring_row_at(r, s);
            std::string_view text = model.row_text(ring_row);
            if (ring_row == model.current_row() && caret_x < 0) {
                // The caret follows the end of the row's text, not the model's column. It turns
                // negative when the view is scrolled right past that end, and is then not drawn.
                caret_x = (int(text.size()) - offset_) * char_width_;
                caret_y = y;
            }
            if (int(text.size()) <= offset_) continue;
            p.setPen(qcolour(model.row_colour(ring_row)));
            // Latin-1 turns each byte into one character, so the byte index stays the column. The
            // check above ensures offset_ lies inside the text.
            QString shown = QString::fromLatin1(text.data() + offset_, qsizetype(text.size()) - offset_);
            // Every byte keeps its column: a row whose glyphs do not all have
            // the cell width is drawn cell by cell.
            if (metrics.horizontalAdvance(shown) == int(shown.size()) * char_width_) {
                p.drawText(QRect(0, y, int(shown.size()) * char_width_, line_height_), Qt::AlignLeft | Qt::AlignTop,
                           shown);
            } else {
                for (int i = 0; i < shown.size(); ++i)
                    p.drawText(QRect(i * char_width_, y, char_width_, line_height_), Qt::AlignLeft | Qt::AlignTop,
                               shown.mid(i, 1));
            }
        }
        // Drawn after the rows as a filled cell, and only while a line is being typed and this
        // widget has the focus.
        if (c.input.active() && !c.wait_ended && caret_x >= 0 && hasFocus())
            p.fillRect(QRect(caret_x, caret_y, char_width_, line_height_),
                       qcolour(model.colours().input));
    }

    void resizeEvent(QResizeEvent* e) override {
        QAbstractScrollArea::resizeEvent(e);
        update_ranges();
    }

    // Named keys are passed to the core as keys or control characters, the rest as typed text. The
    // core decides what each one does, including whether it scrolls this widget.
    void keyPressEvent(QKeyEvent* e) override {
        ConsoleCore& c = core();
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: c.type_char(char(zw::CHAR_ENTER), 1); break;
        case Qt::Key_Backspace: c.type_char(char(zw::CHAR_BACKSPACE), 1); break;
        case Qt::Key_Escape: c.type_char(char(zw::CHAR_ESCAPE), 1); break;
        case Qt::Key_F1: c.key(Key::F1); break;
        case Qt::Key_F3: c.key(Key::F3); break;
        case Qt::Key_F5: c.key(Key::F5); break;
        case Qt::Key_F6: c.key(Key::F6); break;
        case Qt::Key_PageUp: c.key(Key::PageUp); break;
        case Qt::Key_PageDown: c.key(Key::PageDown); break;
        case Qt::Key_Home: c.key(Key::Home); break;
        case Qt::Key_End: c.key(Key::End); break;
        case Qt::Key_Up: c.key(Key::Up); break;
        case Qt::Key_Down: c.key(Key::Down); break;
        case Qt::Key_Left: c.key(ctrl ? Key::CtrlLeft : Key::Left); break;
        case Qt::Key_Right: c.key(ctrl ? Key::CtrlRight : Key::Right); break;
        default:
            // Tested before the text is used, since Ctrl+C yields a control character that the
            // filter below would drop.
            if (ctrl && e->key() == Qt::Key_C) {
                c.type_char(char(zw::CHAR_CTRL_C), 1);
            } else {
                QByteArray typed = e->text().toLatin1();
                for (char ch : typed)
                    if (static_cast<unsigned char>(ch) >= 0x20) c.type_char(ch, 1);
            }
            break;
        }
        // Accepted even when nothing was done with it, so that the key does not travel on to a
        // parent window.
        e->accept();
    }

    // The caret depends on the focus, so gaining or losing it needs a repaint.
    void focusInEvent(QFocusEvent* e) override {
        QAbstractScrollArea::focusInEvent(e);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QAbstractScrollArea::focusOutEvent(e);
        viewport()->update();
    }

    void closeEvent(QCloseEvent* e) override {
        if (really_closing) {
            e->accept();
            return;
        }
        // The event is refused in either case: when the core agrees, on_close hides the window and
        // schedules its deletion itself.
        e->ignore();
        if (core().close_requested()) on_close();
        else close_after_wait = true;  // the wait ends first, then the window goes
    }

private:
    QFont font_;
    int char_width_ = 8;
    int line_height_ = 16;
    // The largest scroll_back for the present window height; the vertical bar shows maximum_ -
    // scroll_back.
    int maximum_ = 0;
    int offset_ = 0;
    // Visible rows and columns as update_ranges last counted them; scroll_by_key takes its page
    // sizes from them.
    int rows_ = 1;
    int columns_ = 1;
    QTimer flash_;
    // Time of the last forced repaint; invalid until the first one, which therefore runs at once.
    QElapsedTimer painted_;
};

class QtView : public ConsoleView {
public:
    // After close() the pointer is already clear and this deletes nothing. Otherwise the widget
    // goes now, and its binding with it.
    ~QtView() override { delete widget_.data(); }

    bool create(const CreateRequest& request) override {
        auto* w = new ConsoleWidget;
        widget_ = w;
        // The callback holds this view. Once close() has run, really_closing keeps a late close
        // event from reaching it.
        w->on_close = [this] { close(); };
        w->setWindowTitle(QString::fromLocal8Bit(request.title.c_str()));
        QWidget* owner = zwqt::WindowBinding::widget_of(request.owner);
        // A child request whose owner has no widget falls through to an ordinary top-level window.
        if ((request.style & kChildStyle) && owner) {
            w->setParent(owner);
            w->setGeometry(owner->rect());
        } else {
            w->resize(request.width > 0 ? request.width : kPlacementWidth,
                      request.height > 0 ? request.height : kPlacementHeight);
            // Both coordinates must be given; if either is the default, the window is placed by
            // its owner.
            if (request.x != kDefaultPosition && request.y != kDefaultPosition) {
                w->move(request.x, request.y);
            } else if (owner) {
                // An owner larger than the default size gets the console at its lower right. For
                // an owner frame of 800 by 600 at 0,0, right() is 799 and bottom() 599, which
                // gives position 399,399.
                QRect o = owner->frameGeometry();
                if (o.width() > kPlacementWidth && o.height() > kPlacementHeight)
                    w->move(o.right() - kPlacementWidth, o.bottom() - kPlacementHeight);
            }
        }
        const std::string& icon = core().settings.icon;
        // Only the part before the first comma is used as the path: "app.ico,0" loads "app.ico".
        // Without a comma the whole text is taken.
        if (!icon.empty()) w->setWindowIcon(QIcon(QString::fromLocal8Bit(icon.substr(0, icon.find(',')).c_str())));
        binding_ = new zwqt::WindowBinding(w, zw::kConsoleClass, [](uint32_t m, uintptr_t wp, intptr_t lp) {
            return core().message(m, wp, lp);
        }, request.owner);
        handle_ = binding_->handle();
        // Shown by its first write or read, unless asked to be visible now.
        if (request.style & kVisibleStyle) {
            // Shown without taking the focus from the window in use; the attribute is reset so
            // that a later show may activate it.
            w->setAttribute(Qt::WA_ShowWithoutActivating);
            w->show();
            w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
        return handle_ != 0;
    }

    ZwHandle handle() const override { return handle_; }

    void written(const char*, size_t, bool, int new_lines) override {
        if (!widget_) return;
        if (!on_window_thread()) {
            // A host writing from another thread: the window repaints on its own.
            QMetaObject::invokeMethod(widget_.data(), [w = widget_] { if (w) w->follow_newest(); },
                                      Qt::QueuedConnection);
            return;
        }
        widget_->follow_newest();
        // Output that stays on one row waits for the normal update; only new lines can force a
        // paint.
        if (new_lines > 0) widget_->show_progress();
    }

    void show_at_write(bool to_front, int mark) override {
        ConsoleWidget* w = widget_;
        if (!w || !on_window_thread()) return;
        if (to_front) {
            // A minimised window is restored, while a maximised one is left as it is and only
            // raised.
            if (w->isMinimized()) w->showNormal();
            else if (!w->isMaximized()) w->show();
            w->raise();
            w->activateWindow();
        } else if (!w->isVisible()) {
            w->setAttribute(Qt::WA_ShowWithoutActivating);
            w->show();
            w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
        QWidget* owner = zwqt::WindowBinding::widget_of(core().owner);
        // After a mark 2 message the focus returns to the owner, but only if the console holds it
        // now and no line is being typed.
        if (mark == 2 && w->isActiveWindow() && owner && owner->isVisible() && !core().input.active())
            owner->activateWindow();
    }

    // Blocks its caller by running the event loop here until the core sets wait_ended or the
    // window goes. Handlers run inside that loop, so anything, even close(), may happen before it
    // returns.
    int32_t wait_for_line(ZwHandle caller) override {
        ConsoleCore& c = core();
        ConsoleWidget* w = widget_;
        if (!w || !on_window_thread()) return 0;  // only the window's thread can wait on it
        QString saved = w->windowTitle().left(kTitleSavedChars);
        QString base = saved;
        if (caller && zw_is_window(caller)) {
            char title[256];
            zw_window_title(caller, title, sizeof title);
            base = QString::fromLocal8Bit(title);
        }
        // The limit covers title and suffix together: a base of 63 characters leaves room for all
        // 17 of the suffix, one of 120 keeps only 7.
        w->setWindowTitle((base + kAwaitingInput).left(kTitleWaitingChars));
        if (c.show_at_input) {
            if (w->isMinimized()) w->showNormal();
            else w->show();
            w->raise();
            w->activateWindow();
            w->setFocus();
        } else if (!w->isVisible()) {
            w->setAttribute(Qt::WA_ShowWithoutActivating);
            w->show();
            w->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
        w->start_wait();
        while (!c.wait_ended && widget_)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        // close() ran during the wait. The widget is only awaiting deletion or already deleted, so
        // w must not be used from here on.
        if (!widget_) return -2;
        w->stop_wait();
        w->setWindowTitle(saved);
        if (w->close_after_wait) {
            w->close_after_wait = false;
            // The line ends before the window closes, so that close() and the core's window_gone
            // find no input active.
            c.input.end();
            close();
        }
        return c.wait_result;
    }

    void beep() override { QApplication::beep(); }

    void notice(const char* title, const char* text, bool error) override {
        if (widget_ && !on_window_thread()) {
            // The texts are copied because the caller's pointers may no longer be valid when the
            // queued call runs.
            QMetaObject::invokeMethod(widget_.data(), [this, t = std::string(title), x = std::string(text), error] {
                notice(t.c_str(), x.c_str(), error);
            }, Qt::QueuedConnection);
            return;
        }
        auto* box = new QMessageBox(error ? QMessageBox::Critical : QMessageBox::Information,
                                    QString::fromLocal8Bit(title), QString::fromLocal8Bit(text), QMessageBox::Ok,
                                    widget_ ? widget_.data() : QApplication::activeWindow());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();  // never blocks the write or the wait it comes from
    }

    void minimise() override {
        if (widget_) widget_->showMinimized();
    }

    void scroll(Key k) override {
        if (widget_) widget_->scroll_by_key(k);
    }

    void focus_workbench(ZwHandle workbench) override {
        if (QWidget* wb = zwqt::WindowBinding::widget_of(workbench)) wb->activateWindow();
    }

    void restyle(uintptr_t what) override {
        if (!widget_) return;
        if (!on_window_thread()) {
            QMetaObject::invokeMethod(widget_.data(), [this, what] { restyle(what); }, Qt::QueuedConnection);
            return;
        }
        // A font change needs new cell sizes and ranges. For other changes a repaint is enough, as
        // painting reads the colours from the model each time.
        if (what == zw::kRereadFont) widget_->restyle_font();
        else widget_->viewport()->update();
    }

    void close() override {
        ConsoleWidget* w = widget_;
        if (!w) return;
        handle_ = 0;
        w->really_closing = true;
        w->hide();
        // Cleared before the core is told, so calls made from there find no widget, a second
        // close() returns early and a running wait ends with -2.
        widget_.clear();
        delete binding_;  // out of the window table now, not when the widget goes
        binding_ = nullptr;
        w->deleteLater();  // may be inside one of its own handlers
        ConsoleCore& c = core();
        c.window_gone();
        if (c.quit_on_destroy) QCoreApplication::quit();
    }

private:
    // Also false once the widget is gone. Qt widgets may be used only from the thread they live
    // in, hence the queued calls elsewhere.
    bool on_window_thread() const { return widget_ && widget_->thread() == QThread::currentThread(); }

    // Turns null by itself if Qt deletes the widget, as happens to a child when its parent goes.
    QPointer<ConsoleWidget> widget_;
    zwqt::WindowBinding* binding_ = nullptr;  // owned by the widget
    ZwHandle handle_ = 0;
};

}  // namespace

}  // namespace lanto

// The view, when a Qt application with widgets runs on this thread.
extern "C" __attribute__((visibility("default"))) lanto::ConsoleView* lanto_qt_view() {
    // The cast fails for an application without widgets as well as for none at all; both give
    // null.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || app->thread() != QThread::currentThread()) return nullptr;
    return new lanto::QtView;
}
