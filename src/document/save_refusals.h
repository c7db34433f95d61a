#pragma once

namespace scrivlet {

// A save while an input method composes: the composition is not text yet,
// and the user decides whether it becomes text first. Both editors refuse so.
inline constexpr const char* composing_save_refusal = "请先确认或取消输入法候选，再保存";
inline constexpr const char* composing_export_refusal = "请先确认或取消输入法候选，再导出";

} // namespace scrivlet
