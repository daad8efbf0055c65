#include "app/program_inserter.h"

#include "core/base/localization.h"

namespace talvenor {
namespace {

TextInserter::Method toInserterMethod(InsertionMethod method) {
  switch (method) {
    case InsertionMethod::paste: return TextInserter::Method::paste;
    case InsertionMethod::remotePaste: return TextInserter::Method::remotePaste;
    case InsertionMethod::remoteTyping: return TextInserter::Method::remoteTyping;
    case InsertionMethod::layoutTyping: return TextInserter::Method::layoutTyping;
  }
  return TextInserter::Method::paste;
}

class Snapshot final : public TextInserterControl::ClipboardSnapshot {
 public:
  explicit Snapshot(TextInserter::ClipboardSnapshot saved) : saved(std::move(saved)) {}
  TextInserter::ClipboardSnapshot saved;
};

std::string latin1ToUtf8(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

void ProgramTextInserter::insert(const InsertionText& text, bool restoreClipboard, InsertionMethod method,
                                 std::function<void()> handedOver, std::function<void(InsertionOutcome)> done) {
  inserter_.insert(
      text, toInserterMethod(method), restoreClipboard,
      [handedOver = std::move(handedOver)] {
        if (handedOver) handedOver();
      },
      [done = std::move(done)](TextInserter::Delivery delivery) {
        if (!done) return;
        if (delivery == TextInserter::Delivery::delivered) done(InsertionOutcome{true, std::nullopt});
        else
          done(InsertionOutcome{false, TextInserter::noticeFor(delivery), TextInserter::leftOnClipboard(delivery)});
      });
}

void ProgramTextInserter::captureClipboard(std::function<void(std::shared_ptr<ClipboardSnapshot>)> done) {
  inserter_.capture(TextInserter::kSnapshotLimit,
                    [done = std::move(done)](std::optional<TextInserter::ClipboardSnapshot> snapshot) {
                      if (!snapshot) {
                        done(nullptr);
                        return;
                      }
                      done(std::make_shared<Snapshot>(std::move(*snapshot)));
                    });
}

void ProgramTextInserter::restoreClipboard(const ClipboardSnapshot& snapshot) {
  if (const auto* saved = dynamic_cast<const Snapshot*>(&snapshot)) inserter_.restore(saved->saved);
}

void ProgramTextInserter::clipboardText(std::function<void(std::optional<std::string>)> done) {
  inserter_.read(kCopiedTextLimit, [done = std::move(done)](std::optional<std::vector<ClipboardItem>> items) {
    done(items ? plainTextOf(*items) : std::nullopt);
  });
}

std::optional<std::string> ProgramTextInserter::plainTextOf(const std::vector<ClipboardItem>& items) {
  // UTF-8 types first; STRING is Latin-1 by definition.
  static const char* const utf8Types[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
  for (const ClipboardItem& item : items) {
    for (const char* type : utf8Types)
      if (auto it = item.find(type); it != item.end()) return it->second;
    if (auto it = item.find("STRING"); it != item.end()) return latin1ToUtf8(it->second);
  }
  return std::nullopt;
}

std::optional<StyleCatalogView::CodingTool> StyleCatalogAdapter::codingTool(
    const std::optional<std::string>& appId) const {
  auto tool = catalog_->codingTool(appId);
  if (!tool) return std::nullopt;
  return *tool == StyleCatalog::CodingTool::terminal ? CodingTool::terminal : CodingTool::editor;
}

bool StyleCatalogAdapter::hasLayout(const std::string& category) const {
  auto it = catalog_->categories().find(category);
  return it != catalog_->categories().end() && it->second.layout && !it->second.layout->empty();
}

std::function<bool()> terminalInFront(const StyleCatalogView& catalog, FrontmostFacility& frontmost) {
  return [&catalog, &frontmost] {
    auto app = frontmost.frontmostApplication();
    return app && catalog.codingTool(app->appId) == StyleCatalogView::CodingTool::terminal;
  };
}

}  // namespace talvenor
