#pragma once

// A document that uses every kind of block and inline the preview draws.
inline constexpr const char* rich_markdown_document = R"md(---
title: 预览示例
tags: [markdown, preview]
---

# Scrivlet 预览

Some **strong**, *emphasis*, ~~struck~~ and `inline code` text, with a
[relative link](other.md), an [anchor](#tasks) and <https://example.com>.
Euler wrote $e^{i\pi} + 1 = 0$ inline, and the display form:

$$\int_0^1 x^2\,dx = \frac{1}{3}$$

## Tasks

- [ ] write the preview
- [x] parse with cmark-gfm
- plain item
  1. nested ordered
  2. second

> A block quote with a footnote.[^note]
>
> > and a nested one.

| Column | Right | Centre |
|:-------|------:|:------:|
| a      | 1     | x      |
| b      | 22    | y      |

```cpp
int main() {
    return 42; // the answer
}
```

![a local image](assets/square.png)

```mermaid
graph TD
  A[Start] --> B{Choice}
  B --> C[One]
  B --> D[Two]
```

---

[^note]: The footnote text.
)md";
