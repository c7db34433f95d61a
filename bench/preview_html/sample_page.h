/*
 * Supplies one fixed HTML page, held in the program itself, so that the benchmark and the
 * screenshot tool work on the same input without reading a file. The benchmark also cuts it at its
 * body tags to build a longer page.
 */
#pragma once

#include <string>

namespace scrivlet::bench {

// An HTML page with a style sheet, inline styles, a table, lists, code, a
// quote, a link and an image from "assets/chart.png".
inline std::string sample_html_page()
{
    // The raw string keeps quotes and line breaks as written and ends at the first `)` followed by
    // a quote, so the page must not contain that pair. The plain `<body>` and `</body>` tags must
    // stay, each once and without attributes, because the benchmark searches for them literally.
    // The image path is relative, so it resolves only where the page is saved beside an `assets`
    // folder.
    return R"(<!DOCTYPE html>
<html>
<head>
  <title>周报</title>
  <style>
    body { font-size: 15px }
    h1 { color: #1f4e79; border-bottom: 1px solid #c8d3e0 }
    .note { background: #fff8e1; padding: 8px 12px; border-left: 3px solid #f0b400; border-radius: 4px }
    .tag { background: #e3f2fd; color: #0d47a1; padding: 2px 8px; border-radius: 10px; margin: 0 6px 0 0 }
    table th { color: #1f4e79 }
    #footer { color: gray; text-align: center }
  </style>
</head>
<body>
  <h1>项目周报 &amp; Weekly Report</h1>
  <p>本周完成了 <b style="font-weight: bold">原生 HTML 预览</b>，支持<span style="color: #c62828; font-style: italic">内联样式</span>、
     <span style="text-decoration: underline">下划线</span>与<span style="text-decoration: line-through">删除线</span>。</p>
  <p><span class="tag">预览</span><span class="tag">CSS</span><span class="tag">flexbox</span></p>
  <div class="note">提示：相对路径的图片按文档所在文件夹解析，链接 <a href="notes.md">notes.md</a> 在新标签页打开。</div>
  <h2>进度</h2>
  <table>
    <thead><tr><th>模块</th><th>状态</th><th>负责人</th></tr></thead>
    <tbody>
      <tr><td>解析器</td><td style="color: green">完成</td><td>Lin</td></tr>
      <tr><td>样式层叠</td><td style="color: green">完成</td><td>Zhao</td></tr>
      <tr><td>元素画布</td><td style="color: orange">测试中</td><td>Wu</td></tr>
    </tbody>
  </table>
  <ol><li>解析 HTML 为节点树</li><li>计算每个元素的样式</li><li>构建画布元素并布局</li></ol>
  <ul><li>无网络请求</li><li>嵌套深度有上限</li></ul>
  <blockquote>好的工具让写作更专注。</blockquote>
  <pre>int main() {
    return render_html_preview(); // a line long enough to scroll sideways in a narrow pane ..........
}</pre>
  <div style="width: 320px; margin: 0 auto; text-align: center"><img src="assets/chart.png" width="320"></div>
  <hr>
  <p id="footer">Scrivlet · 第 42 周</p>
</body>
</html>
)";
}

} // namespace scrivlet::bench
