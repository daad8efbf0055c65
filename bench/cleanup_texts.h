#pragma once
// The clean-up benchmark's dictation: a 100-word business letter as the
// recogniser would give it (fillers, a self-correction) and the cleaned
// letter the benchmark model writes: the dictation without them. No token occurs twice in the cleaned
// letter, so the model's output head can write it whole (see the writer).
#include <string>

namespace talvenor::bench {

inline const std::string kDictatedLetter =
    "Good morning Ms Keller \xE2\x80\x93 thank you for, uh, sending those revised delivery schedules yesterday! Our "
    "purchasing team reviewed every item carefully; two pallets with stainless fittings must arrive before Tuesday, "
    "no, before Wednesday because assembly starts Thursday at seven. Could your warehouse, um, confirm whether "
    "partial shipments remain possible? Should freight costs exceed four hundred euros please call me first instead "
    "of booking express transport\xE2\x80\xA6 Regarding invoice number 4782: accounting needs another copy "
    "including VAT details otherwise payment gets delayed until March (finally Jonas Berger joins my quality "
    "department next month and would appreciate meeting someone in production during his visit) Kind regards from "
    "Hamburg, Lena Hoffmann";

inline const std::string kCleanedLetter =
    "Good morning Ms Keller \xE2\x80\x93 thank you for sending those revised delivery schedules yesterday! Our "
    "purchasing team reviewed every item carefully; two pallets with stainless fittings must arrive before Wednesday "
    "because assembly starts Thursday at seven. Could your warehouse confirm whether partial shipments remain "
    "possible? Should freight costs exceed four hundred euros please call me first instead of booking express "
    "transport\xE2\x80\xA6 Regarding invoice number 4782: accounting needs another copy including VAT details "
    "otherwise payment gets delayed until March (finally Jonas Berger joins my quality department next month and "
    "would appreciate meeting someone in production during his visit) Kind regards from Hamburg, Lena Hoffmann";

// What a chunked dictation of the letter leaves after its last cut: the
// sections before it were cleaned while the user spoke, so the stop waits
// for this part's clean-up only. Its cleaned text is the benchmark model's
// reply under TALVENOR_BENCH_LLM_REPLY=tail.
inline const std::string kDictatedTail =
    "Could your warehouse, um, confirm whether partial shipments remain possible? Should freight costs exceed four "
    "hundred euros please call me first instead of booking express transport\xE2\x80\xA6";

inline const std::string kCleanedTail =
    "Could your warehouse confirm whether partial shipments remain possible? Should freight costs exceed four "
    "hundred euros please call me first instead of booking express transport\xE2\x80\xA6";

}  // namespace talvenor::bench
