/*
 * Shows the access rows, the dictation key and the repair block, and keeps them current while the
 * widget is visible. Answers come from the microphone reader, from the permission helpers and from
 * the observed app state; they meet in facts_, which render turns into widget contents through
 * permissionsContent. A press goes to apply, which acts and then refreshes. rights_ keeps the last
 * answer, so a redraw never has to wait for the probe.
 */
#include "ui/onboarding/permissions_section.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "state/permission_helpers.h"
#include "state/app_state.h"
#include "ui/kit/adaptive_group.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/settings_page.h"
#include "ui/onboarding/motion.h"

namespace talvenor {

// The pointers are borrowed: labels, symbol and button belong to `row` through Qt's parent tree.
// explanation and advice are null in the dictation key's row. fix is rewritten at every render and
// says what the next press does.
struct PermissionsSection::RowWidgets {
  std::string id;
  QWidget* row = nullptr;
  StatusSymbol* symbol = nullptr;
  QLabel* title = nullptr;
  QLabel* explanation = nullptr;
  QLabel* advice = nullptr;
  QPushButton* button = nullptr;
  PermissionFix fix = PermissionFix::none;
};

namespace {

// The symbol, the title with its explanation and advice, the fixing button.
std::unique_ptr<PermissionsSection::RowWidgets> makeRow(const std::string& id, bool withExplanation, bool motion) {
  auto widgets = std::make_unique<PermissionsSection::RowWidgets>();
  widgets->id = id;
  widgets->row = new QWidget;
  auto* layout = new QHBoxLayout(widgets->row);
  layout->setContentsMargins(0, 0, 0, 0);
  widgets->symbol = new StatusSymbol;
  // A right that arrives swaps its circle for the check mark.
  widgets->symbol->setAnimatesChanges(motion);
  layout->addWidget(widgets->symbol, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  widgets->title = new QLabel;
  widgets->title->setWordWrap(true);
  texts->addWidget(widgets->title);
  if (withExplanation) {
    widgets->explanation = makeCaption(QString());
    texts->addWidget(widgets->explanation);
    widgets->advice = makeCaption(QString(), CaptionTone::warning);
    // The advice of the keys row contains a shell command, which can be selected by hand this way.
    widgets->advice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    texts->addWidget(widgets->advice);
  }
  // The labels sat in a layout without a widget until now; this call makes `row` their parent.
  layout->addLayout(texts, 1);
  widgets->button = new QPushButton;
  layout->addWidget(widgets->button, 0, Qt::AlignVCenter);
  return widgets;
}

}  // namespace

PermissionsSection::PermissionsSection(UiContext& context, bool inForm, bool titled, QWidget* parent)
    : QWidget(parent),
      context_(context),
      inForm_(inForm),
      session_(currentSessionKind()),
      ticker_(context.queue, [this] { tick(); }),
      microphone_(context.permissions, [this] {
        // The first answer is no change of the right: it just shows.
        const bool first = !facts_.microphoneRead;
        // This callback reaches into rows_ and redraws, so it relies on the constructor having
        // built the rows before a read is started.
        facts_.microphone = microphone_.last().value_or(MicrophoneAuthorization::notDetermined);
        facts_.microphoneRead = true;
        // The microphone's row is the first one created. Its animation is off for this one render
        // and then returns to motion_, not to true, so reduced animations stay reduced.
        if (first) rows_.front()->symbol->setAnimatesChanges(false);
        render();
        if (first) rows_.front()->symbol->setAnimatesChanges(motion_);
      }) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* group = titled ? new AdaptiveGroup(inForm, qs(localized("Permissions")), this)
                       : new AdaptiveGroup(inForm, static_cast<QWidget*>(nullptr), this);
  layout->addWidget(group);

  // Must be known before the rows are made, since each takes it over on creation.
  motion_ = !animationsReduced();
  // Same order as the rights in permissionsContent, because render matches them by index. The
  // dictation key's row has to come last, as render finds it with rows_.back().
  for (const char* id : {"microphone", "accessibility", "keys", "typing"}) {
    rows_.push_back(makeRow(id, true, motion_));
    group->addRow(rows_.back()->row);
  }
  group->addRow(new AdaptiveDivider(inForm));
  rows_.push_back(makeRow("dictationKey", false, motion_));
  group->addRow(rows_.back()->row);
  for (auto& row : rows_) {
    // The struct lives on the heap, so this pointer stays valid however the vector moves its
    // elements. The lambda reads fix at the press, not now, and so gets the latest action.
    RowWidgets* widgets = row.get();
    connect(widgets->button, &QPushButton::clicked, this, [this, widgets] { apply(widgets->fix); });
  }

  repairBlock_ = new QWidget;
  auto* repairLayout = new QVBoxLayout(repairBlock_);
  repairLayout->setContentsMargins(0, 0, 0, 0);
  repairLayout->setSpacing(6);
  repairText_ = makeCaption(QString());
  repairLayout->addWidget(repairText_);
  auto* buttons = new QHBoxLayout;
  repair_ = new QPushButton(qs(localized("Repair permissions")));
  restart_ = new QPushButton(qs(localized("Restart Talvenor")));
  buttons->addWidget(repair_);
  buttons->addWidget(restart_);
  buttons->addStretch(1);
  repairLayout->addLayout(buttons);
  group->addRow(repairBlock_);

  connect(repair_, &QPushButton::clicked, this, [this] {
    if (context_.permissions) context_.permissions->repairPermissions();
    // The key source may have been refused earlier: it starts again.
    if (context_.state) context_.state->startHotkeyTap();
    refresh();
  });
  connect(restart_, &QPushButton::clicked, this, [this] {
    if (!context_.permissions) return;
    // A quit action set on the section goes before the program's own.
    context_.permissions->relaunchApp(terminate_ ? terminate_ : programQuit(context_));
  });
  if (context_.state)
    observer_ = context_.state->addObserver([this](StateField field) {
      if (field == StateField::hotkeyActive || field == StateField::signatureChanged) refresh();
    });
  // Comes last, because it renders into all the widgets created above.
  refresh();
}

PermissionsSection::~PermissionsSection() {
  // The observer holds `this`; left registered, it would be called on a destroyed section.
  if (context_.state && observer_ >= 0) context_.state->removeObserver(observer_);
}

// An answer still under way was asked for the former session. The refresh sees to it that another
// request follows with the new one.
void PermissionsSection::setSession(SessionKind session) {
  session_ = session;
  refresh();
}

// Shows the last known rights at once and then asks anew. The request passes true: an answer
// already under way may date from before the change that led here, so one more must follow it.
void PermissionsSection::refresh() {
  if (!context_.permissions) return;
  if (const auto& last = context_.permissions->lastRights()) rights_ = rightsFrom(*last, session_);
  facts_ = permissionFacts(rights_, context_.state, session_, microphone_.last());
  microphone_.read();
  render();
  askRights(true);
}

// Passes false to askRights, so a tick during a slow answer adds no further request.
void PermissionsSection::tick() {
  if (!context_.permissions) return;
  microphone_.read();
  // The key watch's state is the window's own: it shows at once.
  facts_ = permissionFacts(rights_, context_.state, session_, microphone_.last());
  render();
  askRights(false);
}

// Keeps at most one request under way. Three refreshes during a request set the same flag and lead
// to one further request, not three.
void PermissionsSection::askRights(bool again) {
  if (rightsAsking_) {
    // The "or" keeps a refresh's wish from being wiped out by a later tick with false.
    rightsAgain_ = rightsAgain_ || again;
    return;
  }
  rightsAsking_ = true;
  std::weak_ptr<bool> alive = alive_;
  context_.permissions->readRights(
      [this, alive](const PermissionSnapshot& answer) {
        // The answer may come after the section is gone; no member may be touched before this
        // test.
        if (!alive.lock()) return;
        // Has to be released before the follow-up below, which would otherwise take this finished
        // request for a running one and send nothing.
        rightsAsking_ = false;
        rights_ = rightsFrom(answer, session_);
        facts_ = permissionFacts(rights_, context_.state, session_, microphone_.last());
        render();
        if (rightsAgain_) {
          rightsAgain_ = false;
          askRights(false);
        }
      },
      isWayland(session_));
}

void PermissionsSection::render() {
  // Found after all: the earlier answer to "Allow" no longer applies.
  if (facts_.microphone == MicrophoneAuthorization::authorized) micCheck_ = MicrophoneCheck::none;
  // permissionFacts builds facts_ anew with no check noted, so the remembered result is put back
  // before each evaluation.
  facts_.microphoneCheck = micCheck_;
  content_ = permissionsContent(facts_, inForm_);
  auto show = [](RowWidgets& widgets, const PermissionRow& row) {
    widgets.symbol->setSymbol(row.symbol, row.tint);
    widgets.title->setText(qs(row.title));
    if (widgets.explanation) {
      widgets.explanation->setText(qs(row.explanation));
      retone(widgets.explanation, CaptionTone::secondary);
    }
    if (widgets.advice) {
      const bool open = row.advice && row.state != RightState::granted;
      widgets.advice->setVisible(open);
      if (open) {
        widgets.advice->setText(qs(*row.advice));
        // An unknown right gets the quiet tone; missing and limited ones get the warning tone.
        retone(widgets.advice,
                       row.state == RightState::unknown ? CaptionTone::secondary : CaptionTone::warning);
      }
    }
    widgets.fix = row.fix;
    widgets.button->setVisible(row.button.has_value());
    if (row.button) {
      widgets.button->setText(qs(*row.button));
      // Two rows can both say "Allow"; a screen reader hears "Allow – Microphone" and can tell
      // them apart.
      widgets.button->setAccessibleName(qs(*row.button + " – " + row.title));
    }
  };
  // Four rights meet five rows, so the loop ends before the dictation key, which the next line
  // fills.
  for (size_t i = 0; i < content_.rights.size() && i < rows_.size(); ++i) show(*rows_[i], content_.rights[i]);
  show(*rows_.back(), content_.dictationKey);
  repairBlock_->setVisible(content_.showsRepair);
  repairText_->setText(qs(content_.repairText));
  retone(repairText_, content_.repairWarning ? CaptionTone::warning : CaptionTone::secondary);
}

// Ends in a refresh for every fix. For the microphone this shows the state before the answer; the
// callback renders again when it arrives.
void PermissionsSection::apply(PermissionFix fix) {
  PermissionHelpers* permissions = context_.permissions;
  if (!permissions) return;
  switch (fix) {
    case PermissionFix::none: break;
    case PermissionFix::requestMicrophone: {
      // Asked on the reader's thread; the row follows its answer.
      // Runs only while the reader, and so this section, lives.
      microphone_.request([this, permissions](bool granted) {
        // Still refused: the sound settings are where it is fixed; the row
        // says what was done either way.
        micCheck_ = MicrophoneCheck::none;
        // The return value says whether sound settings could be opened, and with it which of the
        // two advice texts the row shows.
        if (!granted)
          micCheck_ = permissions->openPrivacySettings("Privacy_Microphone") ? MicrophoneCheck::settingsOpened
                                                                             : MicrophoneCheck::noSettings;
        render();
      });
      break;
    }
    case PermissionFix::askAccessibility: permissions->requestAccessibility(); break;
    case PermissionFix::copyKeyCommand:
      if (context_.clipboard) context_.clipboard->copy(kInputGroupCommand);
      break;
    case PermissionFix::activateKey:
      if (context_.state) context_.state->startHotkeyTap();
      break;
  }
  refresh();
}

// Knows the ids given in the constructor; any other gives null, which callers must expect.
QWidget* PermissionsSection::row(const std::string& id) const {
  for (const auto& r : rows_)
    if (r->id == id) return r->row;
  return nullptr;
}

QPushButton* PermissionsSection::button(const std::string& id) const {
  for (const auto& r : rows_)
    if (r->id == id) return r->button;
  return nullptr;
}

void PermissionsSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Refreshes before the ticker starts, so the rows are current without waiting for the first
  // tick.
  refresh();
  ticker_.start();
}

void PermissionsSection::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // While hidden nothing is polled. An answer already under way still updates the hidden widgets.
  ticker_.stop();
}

}  // namespace talvenor
