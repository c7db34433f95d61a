#!/usr/bin/env perl
# Builds the hostile documents that bench_hostile opens: inputs that once
# hung the program, held its window or grew its memory without bound, and
# the shapes known to be hard (deep nesting, huge tables, one-line files,
# style-sheet bombs). The two tiny YAML files live beside this script; the
# rest are written here, since several are megabytes or gigabytes (the
# gigabyte ones sparse).
#
# make-corpus.pl FOLDER [--quick]
# --quick writes a small set of smaller documents. Prints the name of each
# document to open, one a line.
use strict;
use warnings;
use File::Basename qw(dirname);
use File::Copy qw(copy);

my ($folder, @options) = @ARGV;
die "usage: make-corpus.pl FOLDER [--quick]\n" unless defined $folder;
my $quick = grep { $_ eq '--quick' } @options;
mkdir $folder unless -d $folder;
my $here = dirname(__FILE__);

sub write_file {
    my ($name, $text) = @_;
    open(my $out, '>:raw', "$folder/$name") or die "$name: $!\n";
    print $out $text;
    close $out;
    print "$name\n";
}

# A sparse file of the given size: reads as zeros, takes no disk.
sub sparse_file {
    my ($name, $size) = @_;
    open(my $out, '>:raw', "$folder/$name") or die "$name: $!\n";
    truncate($out, $size) or die "$name: $!\n";
    close $out;
}

# Prose without a line break: words, CJK text and inline markup, as a
# minified file or a log written as one line reads to the Markdown parser.
sub one_line {
    my ($bytes) = @_;
    my @words = (qw(lorem ipsum dolor sit amet **bold** _emphasis_ `code` [link](https://example.com/a)
                    中文段落 标点， 测试。 <span> &amp; 3.14159 zqxdeep), '{"key":[1,2,3]}');
    my $text = '';
    my $i = 0;
    $text .= $words[($i++ * 7) % @words] . ' ' while length($text) < $bytes;
    # A word found once, halfway, for the bench to type there.
    my $middle = index($text, ' ', $bytes / 2) + 1;
    substr($text, $middle, 0) = 'zqxmiddle ';
    return whole_characters($text, $bytes);
}

# The first `bytes` bytes or fewer, cut at a byte that starts a character.
sub whole_characters {
    my ($text, $bytes) = @_;
    my $cut = $bytes;
    $cut-- while $cut > 0 && (ord(substr($text, $cut, 1)) & 0xC0) == 0x80;
    return substr($text, 0, $cut);
}

# The same prose as an ordinary document: a line break after a word every
# hundred bytes or so and a blank line between paragraphs of about ten
# lines; the reference a one-line document of the same size is measured
# against.
sub many_lines {
    my ($bytes) = @_;
    my $text = one_line($bytes);
    my $lines = 0;
    $text =~ s/(.{100,}?) /$1 . (++$lines % 10 ? "\n" : "\n\n")/ge;
    return whole_characters($text, $bytes);
}

# The same prose as one paragraph of short lines: no line is long, yet the
# paragraph's inline markup is read as a whole.
sub one_paragraph {
    my ($bytes) = @_;
    my $text = one_line($bytes);
    $text =~ s/(.{60,}?) /$1\n/g;
    return whole_characters($text, $bytes);
}

# The same prose broken every 16 KiB or so: what the editor library would
# hold of a one-line document kept in display pieces, for weighing that.
sub pieces {
    my ($bytes) = @_;
    my $text = one_line($bytes);
    $text =~ s/(.{16384,}?) /$1\n/gs;
    return whole_characters($text, $bytes);
}

sub nested {
    my ($open, $inner, $close, $depth) = @_;
    return ($open x $depth) . $inner . ($close x $depth) . "\n";
}

sub markdown_table {
    my ($rows) = @_;
    my $text = "# 表格\n\n| 编号 | 名称 | 数量 |\n|---|---|---|\n";
    $text .= "| $_ | 项目$_ | " . ($_ * 7 % 1000) . " |\n" for 1 .. $rows;
    return $text;
}

# A page whose table has `rows` by `columns` cells under `rules` style
# rules; cell end tags are left out, as HTML allows, to stay under the
# size where the editor stops previewing.
sub table_page {
    my ($rows, $columns, $rules) = @_;
    my $text = "<!DOCTYPE html>\n<html><head><style>\n";
    $text .= ".c$_ td:nth-child(" . ($_ % 300 + 1) . ") { color: #" . sprintf('%06x', $_ * 2654435761 % 0xFFFFFF) . "; }\n"
        for 1 .. $rules;
    $text .= "</style></head><body><table>\n";
    for my $row (1 .. $rows) {
        $text .= "<tr class=c$row>" . ('<td>' . ($row % 10)) x $columns . "\n";
    }
    return $text . "</table></body></html>\n";
}

# Descendant selectors as long as the nesting they match: each rule walks
# every ancestor of every element.
sub css_bomb {
    my ($rules, $depth) = @_;
    my $text = "<!DOCTYPE html>\n<html><head><style>\n";
    $text .= join(' ', ('div') x ($_ % 40 + 2)) . " .x$_ { margin: 1px; }\n" for 1 .. $rules;
    $text .= "</style></head><body>\n";
    return $text . nested('<div>', '<p class="x1">deep</p>', '</div>', $depth) . "</body></html>\n";
}

sub mermaid_diagrams {
    my ($count) = @_;
    my $text = "# 图表\n\n";
    $text .= "```mermaid\nflowchart LR\n  A$_ --> B$_\n  B$_ --> C$_\n```\n\n" for 1 .. $count;
    return $text;
}

# Diagrams and formulas too large to draw in reasonable time or memory, and
# shapes near them: each is one block of a document, so its layout alone
# decides whether the window answers and the quit ends.
sub fenced {
    my ($language, $body) = @_;
    return "# 图表\n\n```$language\n$body```\n\n尾段。\n";
}

sub diagram_and_formula_shapes {
    my %shapes;
    $shapes{'mermaid_flow_edges_10000.md'} =
        fenced('mermaid', "flowchart TD\n" . join('', map { '  N' . ($_ % 2000) . ' --> N' . (($_ * 7 + 1) % 2000) . "\n" } 1 .. 10000));
    $shapes{'mermaid_flow_nodes_10000.md'} =
        fenced('mermaid', "flowchart LR\n" . join('', map { "  N$_\[节点 $_\]\n" } 1 .. 10000));
    $shapes{'mermaid_sequence_10000.md'} =
        fenced('mermaid', "sequenceDiagram\n" . join('', map { '  A' . ($_ % 20) . '->>A' . (($_ + 3) % 20) . ": 消息 $_\n" } 1 .. 10000));
    $shapes{'mermaid_pie_20000.md'} = fenced('mermaid', "pie title 份额\n" . join('', map { "  \"块 $_\" : $_\n" } 1 .. 20000));
    $shapes{'mermaid_gantt_5000.md'} = fenced('mermaid',
        "gantt\n  dateFormat YYYY-MM-DD\n  section 全部\n" . join('', map { "  任务 $_ : t$_, 2024-01-01, ${\($_ % 30 + 1)}d\n" } 1 .. 5000));
    $shapes{'mermaid_class_3000.md'} = fenced('mermaid',
        "classDiagram\n" . join('', map { "  class C$_ {\n    +int f$_\n    +run()\n  }\n  C$_ <|-- C" . ($_ + 1) . "\n" } 1 .. 3000));
    $shapes{'mermaid_long_label_100kb.md'} = fenced('mermaid', "flowchart TD\n  A[" . ('长标签 ' x 14000) . "] --> B\n");
    $shapes{'mermaid_subgraphs_deep_500.md'} =
        fenced('mermaid', "flowchart TD\n" . join('', map { "  subgraph S$_\n" } 1 .. 500) . "  X --> Y\n" . ("  end\n" x 500));
    $shapes{'mermaid_subgraphs_empty_2000.md'} =
        fenced('mermaid', "graph TD\n" . join('', map { "  subgraph E$_\n  end\n" } 1 .. 2000));
    $shapes{'math_left_nested_5000.md'} = "# 公式\n\n\$\$\n" . ('\left( ' x 5000) . 'x' . (' \right)' x 5000) . "\n\$\$\n";
    $shapes{'math_matrix_300.md'} = "# 公式\n\n\$\$\n\\begin{pmatrix}\n"
        . join("\\\\\n", map { my $r = $_; join(' & ', map { $r * $_ % 10 } 1 .. 300) } 1 .. 300) . "\n\\end{pmatrix}\n\$\$\n";
    # Long rows each ending in a coloured token, with CR LF line ends.
    $shapes{'math_matrix_600x800_crlf.md'} = "# 矩阵\r\n\r\n\$\$\r\n\\begin{pmatrix}\r\n"
        . join("\\\\\r\n", map { my $r = $_; join(' & ', map { ($r + $_ - 1) % 10 } 1 .. 800) } 1 .. 600)
        . "\r\n\\end{pmatrix}\r\n\$\$\r\n";
    $shapes{'math_frac_tower_5000.md'} = "# 公式\n\n\$\$\n" . ('\frac{1}{' x 5000) . 'x' . ('}' x 5000) . "\n\$\$\n";
    $shapes{'math_inline_5000.md'} = "# 公式\n\n" . join(' ', map { "\$x_{$_}^2+\\alpha_$_\$" } 1 .. 5000) . "\n";
    $shapes{'math_blocks_3000.md'} = "# 公式\n\n" . join('', map { "\$\$\n\\sum_{k=1}^{$_} \\frac{k}{$_}\n\$\$\n\n" } 1 .. 3000);
    return %shapes;
}

for my $yaml ('yaml_comma.yaml', 'yaml_list_comma.yaml') {
    copy("$here/corpus/$yaml", "$folder/$yaml") or die "$yaml: $!\n";
    print "$yaml\n";
}

# A folder opened as the workspace: `groups` folders of `subgroups` folders
# of `files` notes each (no folders: the notes at the top), so the tree is
# flat or nested.
sub folder_tree {
    my ($name, $groups, $subgroups, $files) = @_;
    my $root = "$folder/$name";
    mkdir $root unless -d $root;
    my @leaves = ($root);
    if ($groups) {
        @leaves = ();
        for my $g (1 .. $groups) {
            mkdir "$root/group-$g";
            push @leaves, "$root/group-$g" unless $subgroups;
            for my $s (1 .. $subgroups) {
                mkdir "$root/group-$g/part-$s";
                push @leaves, "$root/group-$g/part-$s";
            }
        }
    }
    for my $leaf (@leaves) {
        for my $f (1 .. $files) {
            open(my $out, '>:raw', "$leaf/note-$f.md") or die "$leaf: $!\n";
            close $out;
        }
    }
    print "$name\n";
}

if ($quick) {
    write_file('xml_nested_20000.xml', nested('<a>', 'x', '</a>', 20000));
    write_file('one_line_1mib.md', one_line(1 << 20));
    write_file('lines_1mib.md', many_lines(1 << 20));
    write_file('one_paragraph_1mib.md', one_paragraph(1 << 20));
    write_file('md_table_20000.md', markdown_table(20000));
    dense_documents(0.1);
    folder_tree('folder_flat_5000', 0, 0, 5000);
    folder_tree('folder_expand_2000', 40, 0, 50);
    exit 0;
}

write_file('xml_nested_20000.xml', nested('<a>', 'x', '</a>', 20000));
write_file('html_nested_20000.html', nested('<b>', 'x', '</b>', 20000));
write_file('sql_nested_20000.sql', 'SELECT ' . nested('(SELECT ', '1', ')', 20000));
for my $size (['100kb', 100_000], ['1mib', 1 << 20], ['4mib', 4 << 20], ['10mib', 10 << 20]) {
    write_file("one_line_$size->[0].md", one_line($size->[1]));
    write_file("lines_$size->[0].md", many_lines($size->[1]));
}
write_file('pieces_10mib.md', pieces(10 << 20));
write_file('one_line_10mib.txt', one_line(10 << 20));
write_file('one_paragraph_4mib.md', one_paragraph(4 << 20));
# A source file of long calls, each line ending in a coloured token.
write_file('code_long_calls_500.cpp', "int f() {\n"
    . join('', map { my $i = $_; "    value_$i = compute(" . join(', ', map { "arg$_ + " . ($i * $_ % 97) } 0 .. 249) . ");\n" } 0 .. 499)
    . "}\n");
write_file('minified_4mib.json', '[' . join(',', map { qq({"id":$_,"name":"项目$_","tags":["a","b"]}) } 1 .. 90000) . ']');
write_file('no_line_break_50mib.txt', one_line(50 << 20));
write_file('html_table_3000x300_css_50000.html', table_page(3000, 300, 50000));
write_file('md_table_200000.md', markdown_table(200000));
write_file('mermaid_1000.md', mermaid_diagrams(1000));
my %drawn = diagram_and_formula_shapes();
write_file($_, $drawn{$_}) for sort keys %drawn;
sparse_file('huge_image_3gb.png', 3 << 30);
write_file('image_3gb.md', "# 图片\n\n![巨大图片](huge_image_3gb.png)\n");
# Five parts of the large-file index plus three bytes: its last slice is
# shorter than the thread count.
sparse_file('large_320mib_plus_3.txt', (320 << 20) + 3);
print "large_320mib_plus_3.txt\n";
write_file('md_nested_quotes_10000.md', ('> ' x 10000) . "deep\n");
write_file('md_nested_lists_1500.md', join('', map { ('  ' x $_) . "- item $_\n" } 0 .. 1499));
# Millions of lines: empty ones, and those of one list, quote, table or
# paragraph.
write_file('empty_lines_10mib.md', "\n" x (10 << 20));
write_file('list_items_8mib.md', "- a\n" x (2 << 20));
write_file('list_nested_items_8mib.md', "- a\n  - b\n" x (1 << 20));
write_file('list_indented_items_8mib.md', " - a\n" x (1600 << 10));
write_file('list_items_of_lines_8mib.md', "- a\n  b\n  c\n" x (700 << 10));
write_file('quote_lines_8mib.md', "> a\n" x (2 << 20));
write_file('quote_nested_lines_8mib.md', "> > a\n" x (1400 << 10));
write_file('quote_items_8mib.md', "> - a\n" x (1400 << 10));
write_file('table_rows_8mib.md', "a|b\n-|-\n" . ("a|b\n" x (2 << 20)));
write_file('paragraph_lines_8mib.md', "a\n" x (4 << 20));
write_file('paragraph_indented_lines_8mib.md', "  a\n" x (2 << 20));
write_file('html_nested_divs_100000.html', nested("<div>\n", 'deep', '</div>', 100000));
write_file('html_css_bomb.html', css_bomb(20000, 400));

# Dense documents: many small inline or block constructs in an ordinary
# size, which cost per construct rather than per byte, and every Format
# that has to refuse or to read very many attributes.
sub dense_lines {
    my ($count, $per_line, $item) = @_;
    my $text = "# 密集\n\n";
    for my $i (1 .. $count) {
        $text .= $item->($i);
        $text .= $i % $per_line ? ' ' : "\n";
        # A word found once, halfway, for the bench to type there.
        $text .= 'zqxmiddle ' if $i == int($count / 2);
    }
    return $text . "\n";
}

# A heading, a paragraph with bold, code and a link, and two list items,
# again and again up to `bytes`, with the given line end.
sub short_blocks {
    my ($bytes, $eol) = @_;
    my $text = '';
    for (my $i = 1;; ++$i) {
        my $block = "## 小节 $i$eol$eol段落 **粗体 $i** 和 `代码` 以及 [链接](https://example.com/$i)。$eol$eol"
            . "- 第一项$eol- 第二项$eol$eol";
        return $text if length($text) + length($block) > $bytes;
        $text .= $block;
    }
}

# Paragraphs of about 4 KiB in lines of about 100 bytes.
sub long_paragraphs {
    my ($bytes) = @_;
    my $text = many_lines($bytes);
    my $lines = 0;
    $text =~ s/\n\n/++$lines % 4 ? "\n" : "\n\n"/ge;
    return $text;
}

# Paragraphs of about 5 KiB, a line each, amid a document of short lines:
# less than half of its bytes, yet a new width measures them all again
# unless every line's layout is kept.
sub long_lines_among_short {
    my ($bytes, $long_bytes) = @_;
    my $short = many_lines(($bytes - $long_bytes) / 2);
    my $long = one_line($long_bytes);
    $long =~ s/(.{5000,}?) /$1\n\n/gs;
    return "$short\n\n$long\n\n$short";
}

sub dense_documents {
    my ($scale) = @_;
    my $n = int(50000 * $scale);
    write_file("dense_math_$n.md", dense_lines($n, 10, sub { "\$x_{$_[0]}\$" }));
    write_file("dense_emphasis_openers_$n.md", "# 强调\n\n" . ('*a _b ' x ($n / 4)) . 'zqxmiddle ' . ('*a _b ' x ($n / 4)) . "\n");
    write_file("dense_link_definitions_$n.md",
        dense_lines($n, 10, sub { "[l$_[0]]" }) . join('', map { "[l$_]: https://example.com/$_\n" } 1 .. $n));
    my $footnotes = int(100000 * $scale);
    write_file("dense_footnote_refs_$footnotes.md",
        dense_lines($footnotes, 10, sub { '[^' . ($_[0] % 100) . ']' })
            . join('', map { "[^$_]: 注$_\n" } 0 .. 99));
    my $columns = int(5000 * $scale);
    write_file("dense_table_${columns}_columns.md",
        join('', map { '| ' . join(' | ', map { "c$_" } 1 .. $columns) . " |\n" } 1 .. 1)
            . '|' . ('---|' x $columns) . "\n"
            . join('', map { '| ' . join(' | ', (1 .. $columns)) . " |\n" } 1 .. 20));
    # A report's table: rows of twenty columns, each cell a few words.
    my $rows = int(1000 * $scale);
    write_file("table_${rows}_rows_20_columns.md",
        '| ' . join(' | ', map { "列 $_" } 1 .. 20) . " |\n" . '|' . ('---|' x 20) . "\n"
            . join('', map { my $row = $_; '| ' . join(' | ', map { "值 $row-$_" } 1 .. 20) . " |\n" } 1 .. $rows));
    my $depth = int(5000 * $scale);
    write_file("dense_nested_quote_list_$depth.md", join('', map { ('> ' x $_) . "- x\n" } 1 .. 200)
        . ('> - ' x $depth) . "deep\n");
    my $attributes = int(200000 * $scale);
    write_file("dense_xml_attributes_$attributes.xml", '<a' . join('', map { " a$_=\"$_\"" } 1 .. $attributes) . "/>\n");
    write_file("dense_css_nested_$n.css", nested('a{', 'b:c;', '}', $n));
    write_file("dense_js_nested_$n.js", nested('{', 'x;', '}', $n));
    my $bytes = int((10 << 20) * $scale);
    my $label = $scale < 1 ? 'small' : '10mib';
    for my $eol (['lf', "\n"], ['crlf', "\r\n"], ['cr', "\r"]) {
        write_file("dense_short_blocks_${label}_$eol->[0].md", short_blocks($bytes, $eol->[1]));
    }
    write_file("dense_long_paragraphs_$label.md", long_paragraphs($bytes));
    for my $share ([5, 14], [5 / 3, 10]) {
        my $size = int($bytes / $share->[0]);
        write_file('long_lines_among_short_' . int($size >> 10) . 'kib.md',
            long_lines_among_short($size, int($bytes / $share->[1])));
    }
}

dense_documents(1);

folder_tree('folder_flat_5000', 0, 0, 5000);
folder_tree('folder_flat_100000', 0, 0, 100000);
folder_tree('folder_nested_100000', 100, 10, 100);
folder_tree('folder_expand_2000', 40, 0, 50);
folder_tree('folder_expand_50000', 50, 10, 100);

