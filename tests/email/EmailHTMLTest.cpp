/*
 * Checks the two HTML helpers a message offers for tests: cutting an HTML document out of a text,
 * and turning HTML into plain text. Each test runs a table of named cases against one message
 * built from a single header line, which serves only as the object the helpers are called on. The
 * case name is streamed into each failed expectation so that rows can be told apart.
 */
#include "EmailTestSupport.h"

namespace {

using EmailHTMLTest = EmailTest;

TEST_F(EmailHTMLTest, ExtractHTML)
{
    struct Case {
        const char *name;
        const char *text;
        const char *document;
        const char *left; // the text after a cut
    };
    // An opening tag is "<html" or "<x-html" in any case, with anything after the word, and the
    // first one found wins. A closing tag with a blank before its ">" does not close, so "</html
    // >y" runs on to the end of the text. When cutting, the document's place is left empty, so
    // "Hello\n" and "\n-- Sig" join to "Hello\n\n-- Sig".
    const Case cases[] = {
        {"whole text is the document", "<HTML><body>x</body></HTML>", "<HTML><body>x</body></HTML>", ""},
        {"greeting, document, signature", "Hello\n<html><p>x</p></html>\n-- Sig", "<html><p>x</p></html>",
         "Hello\n\n-- Sig"},
        {"no closing tag: runs to the end", "Before <html><p>x</p>", "<html><p>x</p>", "Before "},
        {"X-HTML closed by X-HTML", "a<x-html>b</HTML>c</X-HTML>d", "<x-html>b</HTML>c</X-HTML>", "ad"},
        {"closing tag with a blank does not close", "<html>x</html >y", "<html>x</html >y", ""},
        {"closing tag in another case", "<Html>x</hTmL>y", "<Html>x</hTmL>", "y"},
        {"anything may follow the word", "<HTMLfoo>x</HTML>", "<HTMLfoo>x</HTML>", ""},
        {"the first opening tag counts", "<p>a</p><html>1</html><html>2</html>", "<html>1</html>",
         "<p>a</p><html>2</html>"},
        {"no HTML document", "plain <b>bold</b> text", "", "plain <b>bold</b> text"},
        {"blank text", "  \n ", "", "  \n "},
    };
    const auto message = Message("X: y");
    for (const Case &c : cases) {
        QString text = Lines(c.text);
        // The call that must not cut works on a copy, so it can be checked against the untouched
        // text. The cutting call comes second because it changes text.
        QString kept = text;
        EXPECT_EQ(message->UTExtractHTML(kept, false), Lines(c.document)) << c.name;
        EXPECT_EQ(kept, text) << c.name << ": no cut";
        EXPECT_EQ(message->UTExtractHTML(text, true), Lines(c.document)) << c.name;
        EXPECT_EQ(text, Lines(c.left)) << c.name;
    }
}

TEST_F(EmailHTMLTest, ConvertHTML)
{
    struct Case {
        const char *name;
        const char *html;
        const char *text;
    };
    // Tags are matched by their first letters after any blanks, so PRE and PARAM break like P.
    // Style blocks vanish with their content only when closed, while title and script keep their
    // text. The listed entities are decoded twice, so "&amp;lt;" ends as "<", and any other entity
    // stays as written. A bare "<" removes text up to the next ">": "a < b and c > d" gives "a
    // d", with both spaces kept.
    const Case cases[] = {
        {"paragraphs on lines of their own", "<P>One</P><p>Two</p>", "One\nTwo"},
        {"BR breaks, the end of a DIV breaks, its start does not", "a<br>b<br/>c<div>d</div>e", "a\nb\ncd\ne"},
        {"blanks inside the tag start", "a< p>b< /div>c<  BR>d", "a\nb\nc\nd"},
        {"style blocks go with their content", "<style type=\"text/css\">p {}</style>x< STYLE>y< /style >z", "xz"},
        {"no blank may follow the / of a closing style tag", "<style>a</ style>b</style>c", "c"},
        {"a style block without its end stays (its tags go)", "<style>p {}", "p {}"},
        {"title and script text stay", "<title>T</title><script>var a;</script>x", "Tvar a;x"},
        {"source line breaks and runs of blanks stay", "<p>a   b\n c</p>", "a   b\n c"},
        {"entities", "&lt;b&gt; &amp; &quot;q&quot; &apos;a&apos; 1&#47;2 3&divide;4 a&nbsp;b",
         "<b> & \"q\" 'a' 1/2 3/4 a b"},
        {"other entities stay", "&eacute; &#233; &AMP;", "&eacute; &#233; &AMP;"},
        {"an escaped entity is resolved twice", "&amp;lt;", "<"},
        {"escaped markup is not removed", "&lt;p&gt;shown&lt;/p&gt;", "<p>shown</p>"},
        {"an unescaped < removes up to the next >", "a < b and c > d", "a  d"},
        {"a comment ends at its first >", "x<!-- a > b -->y", "x b -->y"},
        {"PRE and PARAM also begin with P", "a<pre>b</pre><param>c", "a\nb\nc"},
        {"blank html", " \n\t ", ""},
        {"the result is trimmed", "  <p> x </p>  ", "x"},
    };
    const auto message = Message("X: y");
    for (const Case &c : cases)
        EXPECT_EQ(message->UTConvertHTML(Lines(c.html)), Lines(c.text)) << c.name;
}

} // namespace
