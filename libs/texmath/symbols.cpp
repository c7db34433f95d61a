/*
 * Turns TeX command names, given without the backslash, into code points and layout data, and
 * restyles characters into Unicode's mathematical alphabets. Constant tables hold the data; each
 * by-name lookup builds a hash index over its table on first use and afterwards only reads it, so
 * callers need no setup step and a miss comes back as an empty optional. Delimiter lookup consults
 * its own table first and then falls back on the symbol lookup. Symbol code points come back
 * unstyled: the letter shape is decided separately, by a variant mapping that computes an offset
 * into an alphabet and then corrects the letters Unicode placed elsewhere.
 */
#include "libs/texmath/symbols.h"

#include <unordered_map>

namespace scrivlet::texmath {
namespace {

using A = AtomClass;

// Row shape shared by the symbol table and the delimiter table. Several rows may carry the same
// code point, as "le" and "leq" do, but within a table the name is the lookup key, and a second
// row with the same name would never be found.
struct Entry {
    // Spelled as in the TeX source but without the backslash, and case matters: "gamma" and
    // "Gamma" are separate rows. The view points at a string literal, so it can serve as a map key
    // for the whole run.
    std::string_view name;
    // The unstyled character. A few rows, such as "varGamma" at U+1D6E4, already name a
    // mathematical italic letter; apply_variant leaves those alone because they lie outside the
    // ranges it converts.
    char32_t codepoint;
    // Besides being returned with the symbol, this decides whether find_delimiter accepts the name
    // and how class_of_char treats the same character typed directly.
    AtomClass atom;
};

// Greek is italic through apply_variant like Latin letters, so these are the
// plain code points.
constexpr Entry symbol_table[] = {
    // Greek
    {"alpha", 0x3B1, A::Ord},
    {"beta", 0x3B2, A::Ord},
    {"gamma", 0x3B3, A::Ord},
    {"delta", 0x3B4, A::Ord},
    {"epsilon", 0x3F5, A::Ord},
    {"varepsilon", 0x3B5, A::Ord},
    {"zeta", 0x3B6, A::Ord},
    {"eta", 0x3B7, A::Ord},
    {"theta", 0x3B8, A::Ord},
    {"vartheta", 0x3D1, A::Ord},
    {"iota", 0x3B9, A::Ord},
    {"kappa", 0x3BA, A::Ord},
    {"varkappa", 0x3F0, A::Ord},
    {"lambda", 0x3BB, A::Ord},
    {"mu", 0x3BC, A::Ord},
    {"nu", 0x3BD, A::Ord},
    {"xi", 0x3BE, A::Ord},
    {"omicron", 0x3BF, A::Ord},
    {"pi", 0x3C0, A::Ord},
    {"varpi", 0x3D6, A::Ord},
    {"rho", 0x3C1, A::Ord},
    {"varrho", 0x3F1, A::Ord},
    {"sigma", 0x3C3, A::Ord},
    {"varsigma", 0x3C2, A::Ord},
    {"tau", 0x3C4, A::Ord},
    {"upsilon", 0x3C5, A::Ord},
    {"phi", 0x3D5, A::Ord},
    {"varphi", 0x3C6, A::Ord},
    {"chi", 0x3C7, A::Ord},
    {"psi", 0x3C8, A::Ord},
    {"omega", 0x3C9, A::Ord},
    {"digamma", 0x3DD, A::Ord},
    {"Gamma", 0x393, A::Ord},
    {"Delta", 0x394, A::Ord},
    {"Theta", 0x398, A::Ord},
    {"Lambda", 0x39B, A::Ord},
    {"Xi", 0x39E, A::Ord},
    {"Pi", 0x3A0, A::Ord},
    {"Sigma", 0x3A3, A::Ord},
    {"Upsilon", 0x3A5, A::Ord},
    {"Phi", 0x3A6, A::Ord},
    {"Psi", 0x3A8, A::Ord},
    {"Omega", 0x3A9, A::Ord},
    {"varGamma", 0x1D6E4, A::Ord},
    {"varDelta", 0x1D6E5, A::Ord},
    {"varTheta", 0x1D6E9, A::Ord},
    {"varLambda", 0x1D6EC, A::Ord},
    {"varXi", 0x1D6EF, A::Ord},
    {"varPi", 0x1D6F1, A::Ord},
    {"varSigma", 0x1D6F4, A::Ord},
    {"varUpsilon", 0x1D6F6, A::Ord},
    {"varPhi", 0x1D6F7, A::Ord},
    {"varPsi", 0x1D6F9, A::Ord},
    {"varOmega", 0x1D6FA, A::Ord},
    {"Alpha", 'A', A::Ord},
    {"Beta", 'B', A::Ord},
    {"Epsilon", 'E', A::Ord},
    {"Zeta", 'Z', A::Ord},
    {"Eta", 'H', A::Ord},
    {"Iota", 'I', A::Ord},
    {"Kappa", 'K', A::Ord},
    {"Mu", 'M', A::Ord},
    {"Nu", 'N', A::Ord},
    {"Omicron", 'O', A::Ord},
    {"Rho", 'P', A::Ord},
    {"Tau", 'T', A::Ord},
    {"Chi", 'X', A::Ord},
    // ordinary symbols
    {"infty", 0x221E, A::Ord},
    {"partial", 0x2202, A::Ord},
    {"nabla", 0x2207, A::Ord},
    {"forall", 0x2200, A::Ord},
    {"exists", 0x2203, A::Ord},
    {"nexists", 0x2204, A::Ord},
    {"emptyset", 0x2205, A::Ord},
    {"varnothing", 0x2300, A::Ord},
    {"neg", 0xAC, A::Ord},
    {"lnot", 0xAC, A::Ord},
    {"aleph", 0x2135, A::Ord},
    {"beth", 0x2136, A::Ord},
    {"gimel", 0x2137, A::Ord},
    {"daleth", 0x2138, A::Ord},
    {"hbar", 0x210F, A::Ord},
    {"hslash", 0x210F, A::Ord},
    {"ell", 0x2113, A::Ord},
    {"wp", 0x2118, A::Ord},
    {"weierp", 0x2118, A::Ord},
    {"Re", 0x211C, A::Ord},
    {"Im", 0x2111, A::Ord},
    {"prime", 0x2032, A::Ord},
    {"backprime", 0x2035, A::Ord},
    {"angle", 0x2220, A::Ord},
    {"measuredangle", 0x2221, A::Ord},
    {"sphericalangle", 0x2222, A::Ord},
    {"triangle", 0x25B3, A::Ord},
    {"vartriangle", 0x25B3, A::Ord},
    {"triangledown", 0x25BD, A::Ord},
    {"Box", 0x25A1, A::Ord},
    {"square", 0x25A1, A::Ord},
    {"blacksquare", 0x25A0, A::Ord},
    {"Diamond", 0x25CA, A::Ord},
    {"lozenge", 0x25CA, A::Ord},
    {"blacklozenge", 0x29EB, A::Ord},
    {"blacktriangle", 0x25B2, A::Ord},
    {"blacktriangledown", 0x25BC, A::Ord},
    {"bigstar", 0x2605, A::Ord},
    {"diamondsuit", 0x2662, A::Ord},
    {"heartsuit", 0x2661, A::Ord},
    {"clubsuit", 0x2663, A::Ord},
    {"spadesuit", 0x2660, A::Ord},
    {"flat", 0x266D, A::Ord},
    {"natural", 0x266E, A::Ord},
    {"sharp", 0x266F, A::Ord},
    {"top", 0x22A4, A::Ord},
    {"bot", 0x22A5, A::Ord},
    {"ldots", 0x2026, A::Inner},
    {"dots", 0x2026, A::Inner},
    {"dotsc", 0x2026, A::Inner},
    {"dotso", 0x2026, A::Inner},
    {"mathellipsis", 0x2026, A::Inner},
    {"cdots", 0x22EF, A::Inner},
    {"dotsb", 0x22EF, A::Inner},
    {"dotsm", 0x22EF, A::Inner},
    {"dotsi", 0x22EF, A::Inner},
    {"vdots", 0x22EE, A::Ord},
    {"ddots", 0x22F1, A::Inner},
    {"imath", 0x1D6A4, A::Ord},
    {"jmath", 0x1D6A5, A::Ord},
    {"checkmark", 0x2713, A::Ord},
    {"complement", 0x2201, A::Ord},
    {"backslash", 0x5C, A::Ord},
    {"degree", 0xB0, A::Ord},
    {"mho", 0x2127, A::Ord},
    {"eth", 0xF0, A::Ord},
    {"S", 0xA7, A::Ord},
    {"P", 0xB6, A::Ord},
    {"copyright", 0xA9, A::Ord},
    {"circledR", 0xAE, A::Ord},
    {"circledS", 0x24C8, A::Ord},
    {"pounds", 0xA3, A::Ord},
    {"mathsterling", 0xA3, A::Ord},
    {"yen", 0xA5, A::Ord},
    {"surd", 0x221A, A::Ord},
    {"diagup", 0x2571, A::Ord},
    {"diagdown", 0x2572, A::Ord},
    {"Finv", 0x2132, A::Ord},
    {"Game", 0x2141, A::Ord},
    {"infin", 0x221E, A::Ord},
    {"Bbbk", 0x1D55C, A::Ord},
    {"maltese", 0x2720, A::Ord},
    {"_", '_', A::Ord},
    {"#", '#', A::Ord},
    {"$", '$', A::Ord},
    {"%", '%', A::Ord},
    {"&", '&', A::Ord},
    {"{", '{', A::Open},
    {"}", '}', A::Close},
    {"lbrace", '{', A::Open},
    {"rbrace", '}', A::Close},
    {"lbrack", '[', A::Open},
    {"rbrack", ']', A::Close},
    {"lparen", '(', A::Open},
    {"rparen", ')', A::Close},
    {"langle", 0x27E8, A::Open},
    {"rangle", 0x27E9, A::Close},
    {"lang", 0x27E8, A::Open},
    {"rang", 0x27E9, A::Close},
    {"lceil", 0x2308, A::Open},
    {"rceil", 0x2309, A::Close},
    {"lfloor", 0x230A, A::Open},
    {"rfloor", 0x230B, A::Close},
    {"lgroup", 0x27EE, A::Open},
    {"rgroup", 0x27EF, A::Close},
    {"lmoustache", 0x23B0, A::Open},
    {"rmoustache", 0x23B1, A::Close},
    {"llbracket", 0x27E6, A::Open},
    {"rrbracket", 0x27E7, A::Close},
    {"ulcorner", 0x231C, A::Open},
    {"urcorner", 0x231D, A::Close},
    {"llcorner", 0x231E, A::Open},
    {"lrcorner", 0x231F, A::Close},
    {"lvert", '|', A::Open},
    {"rvert", '|', A::Close},
    {"lVert", 0x2016, A::Open},
    {"rVert", 0x2016, A::Close},
    {"vert", '|', A::Ord},
    {"Vert", 0x2016, A::Ord},
    {"|", 0x2016, A::Ord},
    {"lt", '<', A::Rel},
    {"gt", '>', A::Rel},
    // binary operators
    {"pm", 0xB1, A::Bin},
    {"mp", 0x2213, A::Bin},
    {"times", 0xD7, A::Bin},
    {"div", 0xF7, A::Bin},
    {"cdot", 0x22C5, A::Bin},
    {"centerdot", 0x22C5, A::Bin},
    {"ast", 0x2217, A::Bin},
    {"star", 0x22C6, A::Bin},
    {"circ", 0x2218, A::Bin},
    {"bullet", 0x2219, A::Bin},
    {"oplus", 0x2295, A::Bin},
    {"ominus", 0x2296, A::Bin},
    {"otimes", 0x2297, A::Bin},
    {"oslash", 0x2298, A::Bin},
    {"odot", 0x2299, A::Bin},
    {"cap", 0x2229, A::Bin},
    {"cup", 0x222A, A::Bin},
    {"uplus", 0x228E, A::Bin},
    {"sqcap", 0x2293, A::Bin},
    {"sqcup", 0x2294, A::Bin},
    {"vee", 0x2228, A::Bin},
    {"lor", 0x2228, A::Bin},
    {"wedge", 0x2227, A::Bin},
    {"land", 0x2227, A::Bin},
    {"setminus", 0x2216, A::Bin},
    {"smallsetminus", 0x2216, A::Bin},
    {"wr", 0x2240, A::Bin},
    {"diamond", 0x22C4, A::Bin},
    {"bigtriangleup", 0x25B3, A::Bin},
    {"bigtriangledown", 0x25BD, A::Bin},
    {"triangleleft", 0x25C1, A::Bin},
    {"triangleright", 0x25B7, A::Bin},
    {"lhd", 0x22B2, A::Bin},
    {"rhd", 0x22B3, A::Bin},
    {"unlhd", 0x22B4, A::Bin},
    {"unrhd", 0x22B5, A::Bin},
    {"amalg", 0x2A3F, A::Bin},
    {"dagger", 0x2020, A::Bin},
    {"dag", 0x2020, A::Ord},
    {"ddagger", 0x2021, A::Bin},
    {"ddag", 0x2021, A::Ord},
    {"bigcirc", 0x25EF, A::Bin},
    {"dotplus", 0x2214, A::Bin},
    {"ltimes", 0x22C9, A::Bin},
    {"rtimes", 0x22CA, A::Bin},
    {"leftthreetimes", 0x22CB, A::Bin},
    {"rightthreetimes", 0x22CC, A::Bin},
    {"curlywedge", 0x22CF, A::Bin},
    {"curlyvee", 0x22CE, A::Bin},
    {"boxplus", 0x229E, A::Bin},
    {"boxminus", 0x229F, A::Bin},
    {"boxtimes", 0x22A0, A::Bin},
    {"boxdot", 0x22A1, A::Bin},
    {"circleddash", 0x229D, A::Bin},
    {"circledast", 0x229B, A::Bin},
    {"circledcirc", 0x229A, A::Bin},
    {"intercal", 0x22BA, A::Bin},
    {"Cap", 0x22D2, A::Bin},
    {"doublecap", 0x22D2, A::Bin},
    {"Cup", 0x22D3, A::Bin},
    {"doublecup", 0x22D3, A::Bin},
    {"doublebarwedge", 0x2A5E, A::Bin},
    {"barwedge", 0x22BC, A::Bin},
    {"veebar", 0x22BB, A::Bin},
    {"divideontimes", 0x22C7, A::Bin},
    {"gtrdot", 0x22D7, A::Bin},
    {"lessdot", 0x22D6, A::Bin},
    {"cdotp", 0x22C5, A::Punct},
    {"ldotp", '.', A::Punct},
    // relations
    {"leq", 0x2264, A::Rel},
    {"le", 0x2264, A::Rel},
    {"geq", 0x2265, A::Rel},
    {"ge", 0x2265, A::Rel},
    {"neq", 0x2260, A::Rel},
    {"ne", 0x2260, A::Rel},
    {"equiv", 0x2261, A::Rel},
    {"approx", 0x2248, A::Rel},
    {"sim", 0x223C, A::Rel},
    {"simeq", 0x2243, A::Rel},
    {"cong", 0x2245, A::Rel},
    {"propto", 0x221D, A::Rel},
    {"varpropto", 0x221D, A::Rel},
    {"ll", 0x226A, A::Rel},
    {"gg", 0x226B, A::Rel},
    {"lll", 0x22D8, A::Rel},
    {"ggg", 0x22D9, A::Rel},
    {"subset", 0x2282, A::Rel},
    {"supset", 0x2283, A::Rel},
    {"subseteq", 0x2286, A::Rel},
    {"supseteq", 0x2287, A::Rel},
    {"subsetneq", 0x228A, A::Rel},
    {"supsetneq", 0x228B, A::Rel},
    {"in", 0x2208, A::Rel},
    {"isin", 0x2208, A::Rel},
    {"ni", 0x220B, A::Rel},
    {"owns", 0x220B, A::Rel},
    {"notin", 0x2209, A::Rel},
    {"notni", 0x220C, A::Rel},
    {"mid", 0x2223, A::Rel},
    {"nmid", 0x2224, A::Rel},
    {"shortmid", 0x2223, A::Rel},
    {"nshortmid", 0x2224, A::Rel},
    {"parallel", 0x2225, A::Rel},
    {"nparallel", 0x2226, A::Rel},
    {"shortparallel", 0x2225, A::Rel},
    {"nshortparallel", 0x2226, A::Rel},
    {"perp", 0x27C2, A::Rel},
    {"vdash", 0x22A2, A::Rel},
    {"dashv", 0x22A3, A::Rel},
    {"models", 0x22A8, A::Rel},
    {"vDash", 0x22A8, A::Rel},
    {"Vdash", 0x22A9, A::Rel},
    {"Vvdash", 0x22AA, A::Rel},
    {"nvdash", 0x22AC, A::Rel},
    {"nvDash", 0x22AD, A::Rel},
    {"nVdash", 0x22AE, A::Rel},
    {"nVDash", 0x22AF, A::Rel},
    {"prec", 0x227A, A::Rel},
    {"succ", 0x227B, A::Rel},
    {"preceq", 0x2AAF, A::Rel},
    {"succeq", 0x2AB0, A::Rel},
    {"nprec", 0x2280, A::Rel},
    {"nsucc", 0x2281, A::Rel},
    {"npreceq", 0x22E0, A::Rel},
    {"nsucceq", 0x22E1, A::Rel},
    {"precsim", 0x227E, A::Rel},
    {"succsim", 0x227F, A::Rel},
    {"precapprox", 0x2AB7, A::Rel},
    {"succapprox", 0x2AB8, A::Rel},
    {"precneqq", 0x2AB5, A::Rel},
    {"succneqq", 0x2AB6, A::Rel},
    {"precnsim", 0x22E8, A::Rel},
    {"succnsim", 0x22E9, A::Rel},
    {"precnapprox", 0x2AB9, A::Rel},
    {"succnapprox", 0x2ABA, A::Rel},
    {"preccurlyeq", 0x227C, A::Rel},
    {"succcurlyeq", 0x227D, A::Rel},
    {"curlyeqprec", 0x22DE, A::Rel},
    {"curlyeqsucc", 0x22DF, A::Rel},
    {"asymp", 0x224D, A::Rel},
    {"doteq", 0x2250, A::Rel},
    {"doteqdot", 0x2251, A::Rel},
    {"Doteq", 0x2251, A::Rel},
    {"bowtie", 0x22C8, A::Rel},
    {"Join", 0x22C8, A::Rel},
    {"smile", 0x2323, A::Rel},
    {"frown", 0x2322, A::Rel},
    {"smallsmile", 0x2323, A::Rel},
    {"smallfrown", 0x2322, A::Rel},
    {"sqsubset", 0x228F, A::Rel},
    {"sqsupset", 0x2290, A::Rel},
    {"sqsubseteq", 0x2291, A::Rel},
    {"sqsupseteq", 0x2292, A::Rel},
    {"lesssim", 0x2272, A::Rel},
    {"gtrsim", 0x2273, A::Rel},
    {"leqslant", 0x2A7D, A::Rel},
    {"geqslant", 0x2A7E, A::Rel},
    {"lessgtr", 0x2276, A::Rel},
    {"gtrless", 0x2277, A::Rel},
    {"approxeq", 0x224A, A::Rel},
    {"triangleq", 0x225C, A::Rel},
    {"coloneqq", 0x2254, A::Rel},
    {"coloneq", 0x2254, A::Rel},
    {"eqqcolon", 0x2255, A::Rel},
    {"eqcolon", 0x2255, A::Rel},
    {"Coloneqq", 0x2A74, A::Rel},
    {"ncong", 0x2247, A::Rel},
    {"nsim", 0x2241, A::Rel},
    {"nleq", 0x2270, A::Rel},
    {"ngeq", 0x2271, A::Rel},
    {"nless", 0x226E, A::Rel},
    {"ngtr", 0x226F, A::Rel},
    {"nsubseteq", 0x2288, A::Rel},
    {"nsupseteq", 0x2289, A::Rel},
    {"leqq", 0x2266, A::Rel},
    {"geqq", 0x2267, A::Rel},
    {"lneqq", 0x2268, A::Rel},
    {"gneqq", 0x2269, A::Rel},
    {"lneq", 0x2A87, A::Rel},
    {"gneq", 0x2A88, A::Rel},
    {"lnsim", 0x22E6, A::Rel},
    {"gnsim", 0x22E7, A::Rel},
    {"lnapprox", 0x2A89, A::Rel},
    {"gnapprox", 0x2A8A, A::Rel},
    {"therefore", 0x2234, A::Rel},
    {"because", 0x2235, A::Rel},
    {"between", 0x226C, A::Rel},
    {"pitchfork", 0x22D4, A::Rel},
    {"backsim", 0x223D, A::Rel},
    {"backsimeq", 0x22CD, A::Rel},
    {"eqsim", 0x2242, A::Rel},
    {"eqcirc", 0x2256, A::Rel},
    {"circeq", 0x2257, A::Rel},
    {"bumpeq", 0x224F, A::Rel},
    {"Bumpeq", 0x224E, A::Rel},
    {"risingdotseq", 0x2253, A::Rel},
    {"fallingdotseq", 0x2252, A::Rel},
    {"vartriangleleft", 0x22B2, A::Rel},
    {"vartriangleright", 0x22B3, A::Rel},
    {"trianglelefteq", 0x22B4, A::Rel},
    {"trianglerighteq", 0x22B5, A::Rel},
    {"ntriangleleft", 0x22EA, A::Rel},
    {"ntriangleright", 0x22EB, A::Rel},
    {"ntrianglelefteq", 0x22EC, A::Rel},
    {"ntrianglerighteq", 0x22ED, A::Rel},
    {"Subset", 0x22D0, A::Rel},
    {"Supset", 0x22D1, A::Rel},
    {"subseteqq", 0x2AC5, A::Rel},
    {"supseteqq", 0x2AC6, A::Rel},
    {"subsetneqq", 0x2ACB, A::Rel},
    {"supsetneqq", 0x2ACC, A::Rel},
    {"varsubsetneq", 0x228A, A::Rel},
    {"varsupsetneq", 0x228B, A::Rel},
    {"varsubsetneqq", 0x2ACB, A::Rel},
    {"varsupsetneqq", 0x2ACC, A::Rel},
    {"nsubseteqq", 0x2288, A::Rel},
    {"nsupseteqq", 0x2289, A::Rel},
    {"eqslantless", 0x2A95, A::Rel},
    {"eqslantgtr", 0x2A96, A::Rel},
    {"lessapprox", 0x2A85, A::Rel},
    {"gtrapprox", 0x2A86, A::Rel},
    {"lesseqgtr", 0x22DA, A::Rel},
    {"gtreqless", 0x22DB, A::Rel},
    {"lesseqqgtr", 0x2A8B, A::Rel},
    {"gtreqqless", 0x2A8C, A::Rel},
    {"nleqslant", 0x2270, A::Rel},
    {"ngeqslant", 0x2271, A::Rel},
    {"nleqq", 0x2270, A::Rel},
    {"ngeqq", 0x2271, A::Rel},
    {"lvertneqq", 0x2268, A::Rel},
    {"gvertneqq", 0x2269, A::Rel},
    {"multimap", 0x22B8, A::Rel},
    {"blacktriangleleft", 0x25C0, A::Rel},
    {"blacktriangleright", 0x25B6, A::Rel},
    {"backepsilon", 0x3F6, A::Rel},
    {"thicksim", 0x223C, A::Rel},
    {"thickapprox", 0x2248, A::Rel},
    {"eqdef", 0x225D, A::Rel},
    {"vcentcolon", ':', A::Rel},
    {"ratio", 0x2236, A::Rel},
    {"colon", ':', A::Punct},
    {"origof", 0x22B6, A::Rel},
    {"imageof", 0x22B7, A::Rel},
    {"sqsubsetneq", 0x228F, A::Rel},
    // arrows
    {"leftarrow", 0x2190, A::Rel},
    {"gets", 0x2190, A::Rel},
    {"rightarrow", 0x2192, A::Rel},
    {"to", 0x2192, A::Rel},
    {"uparrow", 0x2191, A::Rel},
    {"downarrow", 0x2193, A::Rel},
    {"leftrightarrow", 0x2194, A::Rel},
    {"updownarrow", 0x2195, A::Rel},
    {"Leftarrow", 0x21D0, A::Rel},
    {"Rightarrow", 0x21D2, A::Rel},
    {"Uparrow", 0x21D1, A::Rel},
    {"Downarrow", 0x21D3, A::Rel},
    {"Leftrightarrow", 0x21D4, A::Rel},
    {"Updownarrow", 0x21D5, A::Rel},
    {"longleftarrow", 0x27F5, A::Rel},
    {"longrightarrow", 0x27F6, A::Rel},
    {"longleftrightarrow", 0x27F7, A::Rel},
    {"Longleftarrow", 0x27F8, A::Rel},
    {"Longrightarrow", 0x27F9, A::Rel},
    {"Longleftrightarrow", 0x27FA, A::Rel},
    {"mapsto", 0x21A6, A::Rel},
    {"longmapsto", 0x27FC, A::Rel},
    {"hookleftarrow", 0x21A9, A::Rel},
    {"hookrightarrow", 0x21AA, A::Rel},
    {"leftharpoonup", 0x21BC, A::Rel},
    {"leftharpoondown", 0x21BD, A::Rel},
    {"rightharpoonup", 0x21C0, A::Rel},
    {"rightharpoondown", 0x21C1, A::Rel},
    {"rightleftharpoons", 0x21CC, A::Rel},
    {"leftrightharpoons", 0x21CB, A::Rel},
    {"nearrow", 0x2197, A::Rel},
    {"searrow", 0x2198, A::Rel},
    {"swarrow", 0x2199, A::Rel},
    {"nwarrow", 0x2196, A::Rel},
    {"leadsto", 0x21DD, A::Rel},
    {"rightsquigarrow", 0x21DD, A::Rel},
    {"leftleftarrows", 0x21C7, A::Rel},
    {"rightrightarrows", 0x21C9, A::Rel},
    {"leftrightarrows", 0x21C6, A::Rel},
    {"rightleftarrows", 0x21C4, A::Rel},
    {"upuparrows", 0x21C8, A::Rel},
    {"downdownarrows", 0x21CA, A::Rel},
    {"twoheadleftarrow", 0x219E, A::Rel},
    {"twoheadrightarrow", 0x21A0, A::Rel},
    {"leftarrowtail", 0x21A2, A::Rel},
    {"rightarrowtail", 0x21A3, A::Rel},
    {"looparrowleft", 0x21AB, A::Rel},
    {"looparrowright", 0x21AC, A::Rel},
    {"curvearrowleft", 0x21B6, A::Rel},
    {"curvearrowright", 0x21B7, A::Rel},
    {"circlearrowleft", 0x21BA, A::Rel},
    {"circlearrowright", 0x21BB, A::Rel},
    {"Lsh", 0x21B0, A::Rel},
    {"Rsh", 0x21B1, A::Rel},
    {"upharpoonleft", 0x21BF, A::Rel},
    {"upharpoonright", 0x21BE, A::Rel},
    {"restriction", 0x21BE, A::Rel},
    {"downharpoonleft", 0x21C3, A::Rel},
    {"downharpoonright", 0x21C2, A::Rel},
    {"nleftarrow", 0x219A, A::Rel},
    {"nrightarrow", 0x219B, A::Rel},
    {"nLeftarrow", 0x21CD, A::Rel},
    {"nRightarrow", 0x21CF, A::Rel},
    {"nleftrightarrow", 0x21AE, A::Rel},
    {"nLeftrightarrow", 0x21CE, A::Rel},
    {"Lleftarrow", 0x21DA, A::Rel},
    {"Rrightarrow", 0x21DB, A::Rel},
    {"leftrightsquigarrow", 0x21AD, A::Rel},
    {"dashleftarrow", 0x21E0, A::Rel},
    {"dashrightarrow", 0x21E2, A::Rel},
    {"larr", 0x2190, A::Rel},
    {"rarr", 0x2192, A::Rel},
    {"lrarr", 0x2194, A::Rel},
    {"harr", 0x2194, A::Rel},
    {"uarr", 0x2191, A::Rel},
    {"darr", 0x2193, A::Rel},
    {"Larr", 0x21D0, A::Rel},
    {"Rarr", 0x21D2, A::Rel},
    {"lArr", 0x21D0, A::Rel},
    {"rArr", 0x21D2, A::Rel},
    {"Lrarr", 0x21D4, A::Rel},
    {"lrArr", 0x21D4, A::Rel},
    {"hArr", 0x21D4, A::Rel},
    {"Harr", 0x21D4, A::Rel},
    {"uArr", 0x21D1, A::Rel},
    {"dArr", 0x21D3, A::Rel},
    {"Uarr", 0x21D1, A::Rel},
    {"Darr", 0x21D3, A::Rel},
    // alternative names
    {"thetasym", 0x3D1, A::Ord},
    {"Reals", 0x211D, A::Ord},
    {"reals", 0x211D, A::Ord},
    {"R", 0x211D, A::Ord},
    {"real", 0x211C, A::Ord},
    {"image", 0x2111, A::Ord},
    {"alef", 0x2135, A::Ord},
    {"alefsym", 0x2135, A::Ord},
    {"N", 0x2115, A::Ord},
    {"natnums", 0x2115, A::Ord},
    {"Z", 0x2124, A::Ord},
    {"cnums", 0x2102, A::Ord},
    {"Complex", 0x2102, A::Ord},
    {"empty", 0x2205, A::Ord},
    {"exist", 0x2203, A::Ord},
    {"And", '&', A::Bin},
    {"plusmn", 0xB1, A::Bin},
    {"sub", 0x2282, A::Rel},
    {"sube", 0x2286, A::Rel},
    {"supe", 0x2287, A::Rel},
    {"gggtr", 0x22D9, A::Rel},
    {"llless", 0x22D8, A::Rel},
    {"lBrace", 0x2983, A::Open},
    {"rBrace", 0x2984, A::Close},
    {"Dagger", 0x2021, A::Ord},
    {"clubs", 0x2663, A::Ord},
    {"diamonds", 0x2662, A::Ord},
    {"hearts", 0x2661, A::Ord},
    {"spades", 0x2660, A::Ord},
    {"sdot", 0x22C5, A::Bin},
    {"lq", 0x2018, A::Ord},
    {"rq", 0x2019, A::Ord},
    {"minuso", 0x29B5, A::Ord},
};

// A relation made of several characters, which cannot fit the single code point of an Entry and so
// has its own table and lookup.
struct Composite {
    std::string_view name;
    // The characters in reading order, one element per code point: "colonapprox" is the two
    // elements U+003A and U+2248. The view refers to a literal, so handing it to callers without a
    // copy leaves nothing to dangle.
    std::u32string_view text;
};

// Relations TeX builds from colons and another sign.
constexpr Composite composite_relations[] = {
    {"approxcolon", U"\u2248:"},
    {"approxcoloncolon", U"\u2248::"},
    {"colonapprox", U":\u2248"},
    {"Colonapprox", U"::\u2248"},
    {"coloncolonapprox", U"::\u2248"},
    {"colonminus", U":\u2212"},
    {"Coloneq", U"::\u2212"},
    {"coloncolonminus", U"::\u2212"},
    {"colonequals", U":="},
    {"coloncolonequals", U"::="},
    {"colonsim", U":\u223C"},
    {"Colonsim", U"::\u223C"},
    {"coloncolonsim", U"::\u223C"},
    {"dblcolon", U"::"},
    {"coloncolon", U"::"},
    {"minuscolon", U"\u2212:"},
    {"Eqcolon", U"\u2212::"},
    {"minuscoloncolon", U"\u2212::"},
    {"equalscolon", U"=:"},
    {"Eqqcolon", U"=::"},
    {"equalscoloncolon", U"=::"},
    {"simcolon", U"\u223C:"},
    {"simcoloncolon", U"\u223C::"},
};

// Names whose delimiter form differs from their symbol form. The arrows are relations in
// symbol_table, and "vert" and "backslash" are ordinary there, so the open-or-close test in
// find_delimiter would reject them. The bars also change character: "lvert" is U+007C as a symbol
// but U+2223 here, and "Vert" is U+2016 there but U+2225 here. A new row here takes precedence
// over the symbol of the same name.
constexpr Entry delimiter_only[] = {
    {"uparrow", 0x2191, A::Ord},
    {"downarrow", 0x2193, A::Ord},
    {"updownarrow", 0x2195, A::Ord},
    {"Uparrow", 0x21D1, A::Ord},
    {"Downarrow", 0x21D3, A::Ord},
    {"Updownarrow", 0x21D5, A::Ord},
    {"backslash", 0x5C, A::Ord},
    {"vert", 0x2223, A::Ord},
    {"lvert", 0x2223, A::Ord},
    {"rvert", 0x2223, A::Ord},
    {"Vert", 0x2225, A::Ord},
    {"lVert", 0x2225, A::Ord},
    {"rVert", 0x2225, A::Ord},
    {"|", 0x2225, A::Ord},
};

// Row for operators drawn as one large sign, as opposed to those spelled out in letters, which are
// in named_operators.
struct OperatorEntry {
    std::string_view name;
    char32_t codepoint;
    // Handed on unchanged in BigOperator. It is true for the sum, product and set-like signs and
    // false for the integrals.
    bool limits;
};

// Some names share a sign: "int", "intop" and "smallint" all give U+222B with the same flag, so
// the result alone does not tell which command was written.
constexpr OperatorEntry big_operators[] = {
    {"sum", 0x2211, true},
    {"prod", 0x220F, true},
    {"coprod", 0x2210, true},
    {"bigcup", 0x22C3, true},
    {"bigcap", 0x22C2, true},
    {"bigvee", 0x22C1, true},
    {"bigwedge", 0x22C0, true},
    {"bigoplus", 0x2A01, true},
    {"bigotimes", 0x2A02, true},
    {"bigodot", 0x2A00, true},
    {"biguplus", 0x2A04, true},
    {"bigsqcup", 0x2A06, true},
    {"int", 0x222B, false},
    {"intop", 0x222B, false},
    {"smallint", 0x222B, false},
    {"iint", 0x222C, false},
    {"iiint", 0x222D, false},
    {"oint", 0x222E, false},
    {"oiint", 0x222F, false},
    {"oiiint", 0x2230, false},
};

// The text of each row is both the lookup key and, for most rows, the text returned. That is why
// the two-word operators are stored unspaced, as "argmax": a space in the row would change the key
// and the command would no longer be found. find_named_operator swaps in the spaced text
// afterwards.
constexpr NamedOperator named_operators[] = {
    {"arcsin", false},
    {"arccos", false},
    {"arctan", false},
    {"arctg", false},
    {"arcctg", false},
    {"arg", false},
    {"ch", false},
    {"cos", false},
    {"cosec", false},
    {"cosh", false},
    {"cot", false},
    {"cotg", false},
    {"coth", false},
    {"csc", false},
    {"ctg", false},
    {"cth", false},
    {"deg", false},
    {"dim", false},
    {"exp", false},
    {"hom", false},
    {"ker", false},
    {"lg", false},
    {"ln", false},
    {"log", false},
    {"sec", false},
    {"sh", false},
    {"sin", false},
    {"sinh", false},
    {"tan", false},
    {"tanh", false},
    {"tg", false},
    {"th", false},
    {"det", true},
    {"gcd", true},
    {"inf", true},
    {"lim", true},
    {"max", true},
    {"min", true},
    {"Pr", true},
    {"sup", true},
    {"argmax", true},
    {"argmin", true},
    {"liminf", true},
    {"limsup", true},
    {"injlim", true},
    {"projlim", true},
    {"plim", true},
};

// Pairs a command name with the AccentSpec that find_accent returns as it stands, so a new accent
// needs only a new row.
struct AccentEntry {
    std::string_view name;
    AccentSpec spec;
};

// The code point alone does not identify an accent; the flags are part of the meaning. "hat" and
// "widehat" share U+0302 and differ in the first flag, while "overrightarrow" and
// "underrightarrow" share U+2192 and differ in the second. The second flag is set only on rows for
// marks below the base, and those rows have the first flag set too.
constexpr AccentEntry accent_table[] = {
    {"hat", {0x302, false, false}},
    {"check", {0x30C, false, false}},
    {"tilde", {0x303, false, false}},
    {"acute", {0x301, false, false}},
    {"grave", {0x300, false, false}},
    {"dot", {0x307, false, false}},
    {"ddot", {0x308, false, false}},
    {"dddot", {0x20DB, false, false}},
    {"ddddot", {0x20DC, false, false}},
    {"breve", {0x306, false, false}},
    {"bar", {0x304, false, false}},
    {"vec", {0x20D7, false, false}},
    {"mathring", {0x30A, false, false}},
    {"widehat", {0x302, true, false}},
    {"widetilde", {0x303, true, false}},
    {"widecheck", {0x30C, true, false}},
    {"overrightarrow", {0x2192, true, false}},
    {"overleftarrow", {0x2190, true, false}},
    {"overleftrightarrow", {0x2194, true, false}},
    {"Overrightarrow", {0x21D2, true, false}},
    {"overleftharpoon", {0x21BC, true, false}},
    {"overrightharpoon", {0x21C0, true, false}},
    {"overgroup", {0x23E0, true, false}},
    {"overparen", {0x23DC, true, false}},
    {"overbracket", {0x23B4, true, false}},
    {"underrightarrow", {0x2192, true, true}},
    {"underleftarrow", {0x2190, true, true}},
    {"underleftrightarrow", {0x2194, true, true}},
    {"undergroup", {0x23E1, true, true}},
    {"underparen", {0x23DD, true, true}},
    {"underbracket", {0x23B5, true, true}},
    {"utilde", {0x330, true, true}},
};

// Builds a name index that points into the table instead of copying rows. The table must therefore
// outlive the map, which holds for the namespace-scope constant arrays used here but would not for
// a local array. The key function must likewise return a view of text that lives as long as the
// map. Taking the array by reference lets the compiler deduce its length.
template <typename T, std::size_t N, typename Key>
std::unordered_map<std::string_view, const T*> index_by_name(const T (&table)[N], Key key)
{
    std::unordered_map<std::string_view, const T*> map;
    // Reserving room for every row up front avoids rehashing while the index is filled.
    map.reserve(N);
    // The loop variable has to be a reference: with a copy, the stored address would be that of a
    // loop local that is gone by the next pass. Since emplace does not overwrite, the first of two
    // rows with the same name wins.
    for (const T& entry : table)
        map.emplace(key(entry), &entry);
    return map;
}

// Returns the stored row pointer by value, or null when the name is unknown, so callers can test
// and use it in one if statement. Unlike operator[], find leaves the map unchanged, which lets the
// indexes be const.
template <typename Map>
auto lookup(const Map& map, std::string_view name) -> decltype(map.begin()->second)
{
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

// Moves a character from the run starting at first to the same place in the run starting at base:
// offset(0x1D434, 'C', 'A') is 0x1D434 + 2 = 0x1D436. There is no range check, so callers must
// first establish that c belongs to the source run.
char32_t offset(char32_t base, char32_t c, char32_t first)
{
    return base + (c - first);
}

// Deliberately narrower than a general case test: only the 26 unaccented letters have places in
// the mathematical alphabets, so accented letters must fail here and pass through unstyled.
bool is_upper(char32_t c)
{
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char32_t c)
{
    return c >= 'a' && c <= 'z';
}
// ASCII digits only, because the digit runs are reached by adding the distance from '0'.
bool is_digit(char32_t c)
{
    return c >= '0' && c <= '9';
}
// U+03A2 is unassigned, sitting between Rho and Sigma. The mathematical alphabets keep a slot at
// that position (index 17) for a theta symbol, so letting U+03A2 through would turn an invalid
// character into a visible one. Because the slot exists, the letters after it still convert with a
// plain offset.
bool is_upper_greek(char32_t c)
{
    return c >= 0x391 && c <= 0x3A9 && c != 0x3A2;
}
// Covers 25 code points, not 24, because final sigma U+03C2 has its own place in the run, just as
// it does in the mathematical alphabets.
bool is_lower_greek(char32_t c)
{
    return c >= 0x3B1 && c <= 0x3C9;
}

// Greek symbol variants that follow ω in each Mathematical Greek alphabet.
std::optional<char32_t> greek_extra_index(char32_t c)
{
    // The result is optional because 0 is a real index, belonging to the partial sign. Callers
    // must test whether a value is present, not whether it is nonzero.
    switch (c) {
    case 0x2202: return 0; // ∂
    case 0x3F5: return 1; // ϵ
    case 0x3D1: return 2; // ϑ
    case 0x3F0: return 3; // ϰ
    case 0x3D5: return 4; // ϕ
    case 0x3F1: return 5; // ϱ
    case 0x3D6: return 6; // ϖ
    default: return std::nullopt;
    }
}

// A Mathematical Greek alphabet starting at `capital_alpha`.
char32_t greek_in(char32_t c, char32_t capital_alpha)
{
    // Capitals fill the start of the alphabet: with the italic base 0x1D6E2, Gamma U+0393 is 2
    // past Alpha and becomes U+1D6E4.
    if (is_upper_greek(c))
        return offset(capital_alpha, c, 0x391);
    // Small letters begin 26 places after capital Alpha: 25 slots go to the capitals and the theta
    // symbol, and one to nabla. Italic alpha is thus 0x1D6E2 + 26 = 0x1D6FC.
    if (is_lower_greek(c))
        return offset(capital_alpha + 26, c, 0x3B1);
    // The variants follow the 26 leading slots and the 25 small letters, hence 51. For U+03D5 the
    // index is 4, so the italic form is 0x1D6E2 + 51 + 4 = 0x1D719.
    if (auto extra = greek_extra_index(c))
        return capital_alpha + 51 + *extra;
    // Anything that is not Greek comes back unchanged, and so does nabla, although the alphabets
    // have a slot for it.
    return c;
}

// Relies on the small letters following the 26 capitals directly in each alphabet. Other
// characters are returned as they came, so the callers can use this as their last step for any
// input. The result may be a reserved code point, as with italic 'h', which gives 0x1D434 + 26 + 7
// = 0x1D455; letterlike_hole has to run on it afterwards.
char32_t latin_in(char32_t c, char32_t capital_a)
{
    if (is_upper(c))
        return offset(capital_a, c, 'A');
    if (is_lower(c))
        return offset(capital_a + 26, c, 'a');
    return c;
}

// Letters that Unicode encodes outside the Mathematical Alphanumeric block.
char32_t letterlike_hole(char32_t mapped)
{
    // The keys are the computed positions, not the input letters, so this works only after the
    // variant mapping. Unicode reserves these positions because the letters were already encoded
    // earlier; without the replacement the result would be an unassigned character.
    switch (mapped) {
    case 0x1D455: return 0x210E; // italic h
    // From here to U+1D4C4 are the script letters, counted from the base 0x1D49C: capital B is at
    // base + 1, and small e at base + 26 + 4 = 0x1D4BA.
    case 0x1D49D: return 0x212C;
    case 0x1D4A0: return 0x2130;
    case 0x1D4A1: return 0x2131;
    case 0x1D4A3: return 0x210B;
    case 0x1D4A4: return 0x2110;
    case 0x1D4A7: return 0x2112;
    case 0x1D4A8: return 0x2133;
    case 0x1D4AD: return 0x211B;
    case 0x1D4BA: return 0x212F;
    case 0x1D4BC: return 0x210A;
    case 0x1D4C4: return 0x2134;
    // Fraktur capitals C, H, I, R and Z, counted from 0x1D504.
    case 0x1D506: return 0x212D;
    case 0x1D50B: return 0x210C;
    case 0x1D50C: return 0x2111;
    case 0x1D515: return 0x211C;
    case 0x1D51D: return 0x2128;
    // Double-struck capitals C, H, N, P, Q, R and Z, counted from 0x1D538.
    case 0x1D53A: return 0x2102;
    case 0x1D53F: return 0x210D;
    case 0x1D545: return 0x2115;
    case 0x1D547: return 0x2119;
    case 0x1D548: return 0x211A;
    case 0x1D549: return 0x211D;
    case 0x1D551: return 0x2124;
    default: return mapped;
    }
}

// Picks the alphabet and computes the position in it, without regard to reserved positions. A
// character the chosen alphabet lacks is returned unchanged, so mixed input can be passed through
// one character at a time. Call it through apply_variant; used directly, script 'B' would come out
// as the reserved U+1D49D.
char32_t map_variant(char32_t c, MathVariant variant)
{
    switch (variant) {
    // The default math look: Latin letters and small Greek turn italic, while capital Greek stays
    // upright. U+0393 is therefore unchanged here but becomes U+1D6E4 under Italic.
    case MathVariant::Normal:
        if (is_upper(c) || is_lower(c))
            return latin_in(c, 0x1D434);
        // The partial sign passes this test because greek_extra_index knows it, so it has to be
        // singled out on the next line to stay U+2202. The other variant forms, such as U+03D1, do
        // turn italic.
        if (is_lower_greek(c) || greek_extra_index(c))
            return c == 0x2202 ? c : greek_in(c, 0x1D6E2);
        // Reached by capital Greek, digits, operators and everything else that keeps its shape by
        // default.
        return c;
    // Upright text is the plain character itself, so no alphabet is involved.
    case MathVariant::Roman: return c;
    // Uses the same alphabets as Normal but also converts capital Greek and the partial sign,
    // which becomes 0x1D6E2 + 51 = 0x1D715. Digits stay plain, as Unicode has no italic
    // mathematical digits.
    case MathVariant::Italic:
        if (is_upper_greek(c) || is_lower_greek(c) || greek_extra_index(c))
            return greek_in(c, 0x1D6E2);
        return latin_in(c, 0x1D434);
    case MathVariant::Bold:
        // Digits have runs of their own, apart from the letters: bold '7' is 0x1D7CE + 7 =
        // 0x1D7D5. Without this branch latin_in would return them unstyled.
        if (is_digit(c))
            return offset(0x1D7CE, c, '0');
        if (is_upper_greek(c) || is_lower_greek(c) || greek_extra_index(c))
            return greek_in(c, 0x1D6A8);
        return latin_in(c, 0x1D400);
    case MathVariant::BoldItalic:
        // Unicode has no bold italic digits, so the upright bold run is used and digits keep their
        // weight next to bold italic letters.
        if (is_digit(c))
            return offset(0x1D7CE, c, '0');
        if (is_upper_greek(c) || is_lower_greek(c) || greek_extra_index(c))
            return greek_in(c, 0x1D71C);
        return latin_in(c, 0x1D468);
    // Only digits and Latin letters are converted; Greek falls through latin_in unchanged.
    case MathVariant::DoubleStruck:
        if (is_digit(c))
            return offset(0x1D7D8, c, '0');
        return latin_in(c, 0x1D538);
    // Script and Fraktur have letters only, so digits and Greek keep their plain form. These two
    // and DoubleStruck produce most of the positions that letterlike_hole replaces.
    case MathVariant::Script: return latin_in(c, 0x1D49C);
    case MathVariant::Fraktur: return latin_in(c, 0x1D504);
    // Sans-serif Greek exists in Unicode only in bold, so Greek is left plain here.
    case MathVariant::SansSerif:
        if (is_digit(c))
            return offset(0x1D7E2, c, '0');
        return latin_in(c, 0x1D5A0);
    case MathVariant::Monospace:
        if (is_digit(c))
            return offset(0x1D7F6, c, '0');
        return latin_in(c, 0x1D670);
    }
    // Every case above returns, so this is reached only for a variant value outside the listed
    // ones, and then the character is kept as it is.
    return c;
}

} // namespace

// Matches the whole name exactly. The code point is the unstyled one from the table, so a letter
// such as "alpha" gives U+03B1 and still needs apply_variant to become italic.
std::optional<Symbol> find_symbol(std::string_view name)
{
    // A function-local static is initialized once, on the first call, and the language guarantees
    // this even when several threads arrive together. Later calls only read the map.
    static const auto map = index_by_name(symbol_table, [](const Entry& e) { return e.name; });
    if (const Entry* e = lookup(map, name))
        return Symbol{e->codepoint, e->atom};
    return std::nullopt;
}

// Gives the spacing class for a character written directly in the source. The table index and the
// switch below cover separate characters, so their order does not affect the result.
AtomClass class_of_char(char32_t c)
{
    // Symbols typed as Unicode characters space like their commands.
    static const std::unordered_map<char32_t, AtomClass> by_codepoint = [] {
        std::unordered_map<char32_t, AtomClass> map;
        // ASCII rows are left out because their class belongs to the command, not the character:
        // "lvert" is an opening '|', but a typed '|' must not be. Greek is skipped and ends up
        // ordinary by default. Where rows share a code point the first one decides, so U+22C5 is
        // binary from "cdot" despite the later "cdotp", and U+25B3 is ordinary from "triangle"
        // despite "bigtriangleup". Reordering symbol_table can therefore change spacing.
        for (const Entry& e : symbol_table)
            if (e.codepoint >= 0x80 && !(e.codepoint >= 0x391 && e.codepoint <= 0x3F6))
                map.emplace(e.codepoint, e.atom);
        return map;
    }();
    if (auto it = by_codepoint.find(c); it != by_codepoint.end())
        return it->second;
    switch (c) {
    case '+':
    case '-':
    case '*':
    // The true minus sign has no row in symbol_table, so it is listed here to space like the typed
    // hyphen.
    case 0x2212: return A::Bin;
    case '=':
    case '<':
    case '>':
    case ':': return A::Rel;
    case '(':
    case '[': return A::Open;
    case ')':
    case ']':
    // As in TeX, these marks count as closing, so a binary operator after a factorial still has a
    // proper left operand.
    case '!':
    case '?': return A::Close;
    case ',':
    case ';': return A::Punct;
    // Letters and digits land here, along with typed '|', '/', '.' and braces.
    default: return A::Ord;
    }
}

// Resolves the token that names a delimiter. With is_command false the token is the typed
// character itself; with true it is a command name without its backslash, so "|" means a single
// bar in the first case and the double bar U+2225 in the second.
std::optional<char32_t> find_delimiter(std::string_view token, bool is_command)
{
    if (!is_command) {
        // A dot stands for an invisible delimiter and gives a present value of zero, which differs
        // from the empty result for an invalid token. Callers have to check for presence before
        // looking at the value.
        if (token == ".")
            return U'\0';
        // The size test comes first so that token[0] is never read from an empty token. It also
        // means that a bracket taking several bytes in UTF-8 is not accepted in typed form.
        if (token.size() == 1 && std::string_view("()[]|/<>").find(token[0]) != std::string_view::npos) {
            // As delimiters, the less-than and greater-than signs mean angle brackets, not
            // relations.
            if (token[0] == '<')
                return 0x27E8;
            if (token[0] == '>')
                return 0x27E9;
            return static_cast<char32_t>(token[0]);
        }
        return std::nullopt;
    }
    // This must come before the symbol lookup: "lvert" would otherwise be accepted there as an
    // opening symbol and give U+007C in place of U+2223.
    static const auto special = index_by_name(delimiter_only, [](const Entry& e) { return e.name; });
    if (const Entry* e = lookup(special, token))
        return e->codepoint;
    auto symbol = find_symbol(token);
    // Only brackets qualify: "langle" is opening and gives U+27E8, while "alpha" is found but
    // refused as ordinary. A new opening or closing row in symbol_table becomes usable as a
    // delimiter without any change here.
    if (symbol && (symbol->atom == A::Open || symbol->atom == A::Close))
        return symbol->codepoint;
    // "lt" and "gt" are relations in symbol_table and fail the test above, so they are matched by
    // hand to give the same angle brackets as the typed signs.
    if (token == "lt")
        return 0x27E8;
    if (token == "gt")
        return 0x27E9;
    return std::nullopt;
}

// For example, "sum" gives U+2211 with limits set and "int" gives U+222B with them clear.
// Operators spelled in letters, such as "lim", yield nothing here and need find_named_operator.
std::optional<BigOperator> find_big_operator(std::string_view name)
{
    static const auto map = index_by_name(big_operators, [](const OperatorEntry& e) { return e.name; });
    if (const OperatorEntry* e = lookup(map, name))
        return BigOperator{e->codepoint, e->limits};
    return std::nullopt;
}

// Returns the text to print, which equals the command name except for six two-word operators.
std::optional<NamedOperator> find_named_operator(std::string_view name)
{
    static const auto map = index_by_name(named_operators, [](const NamedOperator& e) { return e.text; });
    if (const NamedOperator* e = lookup(map, name)) {
        // U+2009 is a thin space, so "argmax" prints as two words. These replacements restate the
        // flag, so a change to it in the table must be repeated here or it will have no effect for
        // these six names.
        if (name == "argmax")
            return NamedOperator{"arg\u2009max", true};
        if (name == "argmin")
            return NamedOperator{"arg\u2009min", true};
        if (name == "liminf")
            return NamedOperator{"lim\u2009inf", true};
        if (name == "limsup")
            return NamedOperator{"lim\u2009sup", true};
        if (name == "injlim")
            return NamedOperator{"inj\u2009lim", true};
        if (name == "projlim")
            return NamedOperator{"proj\u2009lim", true};
        // The remaining names print as they are written, so the table row is copied out whole,
        // flag included.
        return *e;
    }
    return std::nullopt;
}

// The result holds two or three code points, to be set as one relation: "coloncolonequals" gives
// two colons and an equals sign.
std::optional<std::u32string_view> find_composite_relation(std::string_view name)
{
    static const auto map = index_by_name(composite_relations, [](const Composite& e) { return e.name; });
    if (const Composite* e = lookup(map, name))
        return e->text;
    return std::nullopt;
}

// Returns a copy of the spec, so the caller never holds a pointer into the table. Name matching is
// exact, which keeps "hat" and "widehat" apart.
std::optional<AccentSpec> find_accent(std::string_view name)
{
    static const auto map = index_by_name(accent_table, [](const AccentEntry& e) { return e.name; });
    if (const AccentEntry* e = lookup(map, name))
        return e->spec;
    return std::nullopt;
}

// The inner call computes the position in the alphabet and the outer one replaces reserved
// positions, so the order cannot be swapped. Script 'B' goes from 0x1D49C + 1 = 0x1D49D to U+212C,
// while bold 'B' is 0x1D401 at once and passes the second step unchanged.
char32_t apply_variant(char32_t c, MathVariant variant)
{
    return letterlike_hole(map_variant(c, variant));
}

} // namespace scrivlet::texmath
