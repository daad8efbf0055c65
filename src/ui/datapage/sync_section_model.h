#pragma once
// The sync group of the data page and its two recovery-code sheets without
// their widgets: which rows show, what the status line says, which buttons
// are enabled, and what each control asks of the sync engine. Main thread.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sync/sync_status.h"

class QWidget;

namespace talvenor {

class FilePanels;
class HistoryStore;
class PackManager;
class SyncEngine;

// What the section reads and drives of the sync engine; the program's is
// `EngineSyncControl`, tests use a fake.
class SyncControl {
 public:
  enum class Kind { dictionary, settings, statistics, notes, history };

  virtual ~SyncControl() = default;
  // Called after every change of the engine's state.
  virtual int addObserver(std::function<void()> observer) = 0;
  virtual void removeObserver(int id) = 0;

  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool on) = 0;
  virtual bool syncs(Kind kind) const = 0;
  virtual void setSyncs(Kind kind, bool on) = 0;
  virtual SyncStatus status() const = 0;
  virtual std::vector<SyncDevice> devices() const = 0;
  // The folder the user chose, and whether the last pass reached it.
  virtual std::optional<std::filesystem::path> folder() const = 0;
  virtual void setFolder(const std::filesystem::path& folder) = 0;
  virtual bool locationKnown() const = 0;
  // The code of the key in use; none without a key.
  virtual std::optional<std::string> recoveryCode() const = 0;

  virtual void syncNow() = 0;
  virtual void useRecoveryCode(const std::string& code, std::function<void(bool accepted)> done) = 0;
  virtual void deleteAll(std::function<void(SyncDeletion)> done) = 0;
  virtual void showInFiles() = 0;
};

// The process's sync engine behind the section.
class EngineSyncControl final : public SyncControl {
 public:
  explicit EngineSyncControl(SyncEngine& engine) : engine_(engine) {}
  int addObserver(std::function<void()> observer) override;
  void removeObserver(int id) override;
  bool isEnabled() const override;
  void setEnabled(bool on) override;
  bool syncs(Kind kind) const override;
  void setSyncs(Kind kind, bool on) override;
  SyncStatus status() const override;
  std::vector<SyncDevice> devices() const override;
  std::optional<std::filesystem::path> folder() const override;
  void setFolder(const std::filesystem::path& folder) override;
  bool locationKnown() const override;
  std::optional<std::string> recoveryCode() const override;
  void syncNow() override;
  void useRecoveryCode(const std::string& code, std::function<void(bool)> done) override;
  void deleteAll(std::function<void(SyncDeletion)> done) override;
  void showInFiles() override;

 private:
  SyncEngine& engine_;
};

class SyncSectionModel {
 public:
  enum class Tone { normal, success, warning, error };
  enum class StatusAction { none, chooseFolder, enterCode };
  struct StatusLine {
    std::string text;
    std::string symbol;  // empty with `spinning`
    Tone tone = Tone::normal;
    bool spinning = false;
    StatusAction action = StatusAction::none;
    std::string actionTitle;
  };
  struct KindRow {
    SyncControl::Kind kind;
    std::string title;
    std::string caption;  // empty for none
    bool on = false;
    bool enabled = true;
    std::string warning;  // orange, empty for none
  };
  struct DeviceRow {
    std::string symbol;
    std::string name;
    std::string detail;  // "This computer", or when it last synced
  };

  // `history` and `packs` may be null (then neither limits nor secrecy show);
  // `panels` asks for the sync folder, over `panelsOver` (the section).
  SyncSectionModel(SyncControl& sync, HistoryStore* history, PackManager* packs, FilePanels* panels,
                   QWidget* panelsOver = nullptr);
  ~SyncSectionModel();
  SyncSectionModel(const SyncSectionModel&) = delete;
  SyncSectionModel& operator=(const SyncSectionModel&) = delete;

  // After any change the section shows.
  std::function<void()> onChange;
  // A short notice for the page's toast.
  std::function<void(const std::string&)> notify;

  // ---- Main switch ----
  bool isEnabled() const;
  // Asks for the folder first when none is chosen; a cancelled choice leaves
  // sync off. The choice may come later, once the dialog closes.
  void setEnabled(bool on);
  // While off, the group holds the main switch alone.
  bool showsDetails() const { return isEnabled(); }

  StatusLine statusLine(TimePoint now) const;
  void chooseFolder();

  std::vector<KindRow> kindRows() const;
  void setSyncs(SyncControl::Kind kind, bool on);

  // ---- Professional secrecy ----
  bool showsSecrecy() const;
  bool secrecyOn() const;
  std::string secrecyCaption() const;
  // On at once, with a pass; off only through `confirmSecrecyOff`.
  void turnSecrecyOn();
  void confirmSecrecyOff();

  // Only with this computer and at least one other.
  std::vector<DeviceRow> deviceRows(TimePoint now) const;

  // ---- Actions ----
  bool syncNowEnabled() const;
  void syncNow();
  bool showsRecoveryCode() const;
  bool showsShowInFiles() const;
  void showInFiles();
  // Says, through `notify`, when nothing was deleted.
  void deleteAll();

  SyncControl& control() { return sync_; }

 private:
  void changed();

  SyncControl& sync_;
  HistoryStore* history_;
  PackManager* packs_;
  FilePanels* panels_;
  QWidget* panelsOver_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
  int syncObserver_ = 0;
  int historyObserver_ = 0;
  int packsObserver_ = 0;
};

// The sheet that shows this computer's recovery code.
class RecoveryCodeModel {
 public:
  explicit RecoveryCodeModel(std::string code) : code_(std::move(code)) {}
  const std::string& code() const { return code_; }
  std::string explanation() const;
  bool copied() const { return copied_; }
  std::string copyTitle() const;
  void markCopied() { copied_ = true; }

 private:
  std::string code_;
  bool copied_ = false;
};

// The sheet that takes the code of the first computer.
class EnterCodeModel {
 public:
  // Every character of the field counts, dashes and spaces too: a code typed
  // with its dashes can be tried before all its letters are in.
  static constexpr int kMinimumCharacters = 52;

  explicit EnterCodeModel(SyncControl& sync) : sync_(sync) {}
  ~EnterCodeModel() { *alive_ = false; }

  const std::string& code() const { return code_; }
  void setCode(std::string code);
  bool failed() const { return failed_; }
  bool checking() const { return checking_; }
  bool useEnabled() const;
  // Hands the field's text to the engine as typed; `accepted` closes the
  // sheet, a refusal leaves the text and shows the red line (for good).
  void use(std::function<void()> accepted);
  std::function<void()> onChange;

 private:
  SyncControl& sync_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::string code_;
  bool failed_ = false;
  bool checking_ = false;
};

}  // namespace talvenor
