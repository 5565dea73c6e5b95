/* The C side of the message parsing benchmark: parses every message of the corpus folder with
 * GMime 3, decodes every leaf, cuts the same ten values out of each with PCRE2 and saves the
 * attachments (each file written and fdatasync'ed), as bench_email does through Email; prints
 * the rate and the peak memory in bench.py's form.
 *
 *     bench_email_gmime FOLDER ATTACHMENTS-FOLDER [--passes N]
 */
#define PCRE2_CODE_UNIT_WIDTH 8
#include <gmime/gmime.h>
#include <pcre2.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* Lazy, "." crossing line ends, case ignored, "^" at every line: the patterns' form in Email. */
#define PATTERN_OPTIONS (PCRE2_UTF | PCRE2_UNGREEDY | PCRE2_DOTALL | PCRE2_CASELESS | PCRE2_MULTILINE)

/* The two patterns around one value: the value runs from the end of a start match to the start of
   the next end match. */
typedef struct {
    pcre2_code *start;
    pcre2_code *end;
} Cut;

/* One match block serves every pcre2_match call. cut_text reads its ovector right after each
   match, before the next call overwrites it. The patterns capture nothing, so only the first
   offset pair is used. */
static pcre2_match_data *match_data;

/* A pattern that does not compile ends the process with status 1. pcre2_jit_compile's result is
   not looked at; where no JIT code exists, pcre2_match runs the interpreter. */
static pcre2_code *compile(const char *pattern)
{
    int error;
    PCRE2_SIZE offset;
    pcre2_code *code = pcre2_compile((PCRE2_SPTR)pattern, PCRE2_ZERO_TERMINATED, PATTERN_OPTIONS, &error, &offset, NULL);
    if (!code) {
        fprintf(stderr, "pattern %s does not compile\n", pattern);
        exit(1);
    }
    /* QRegularExpression compiles its patterns to machine code too. */
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

static Cut make_cut(const char *start, const char *end)
{
    Cut cut = {compile(start), compile(end)};
    return cut;
}

/* From the end of the start match to the start of the end match, trimmed; all occurrences
 * joined by "," when all is set, else the first. Appends to value. */
static void cut_text(const Cut *cut, const char *text, size_t size, int all, GString *value)
{
    /* Trace for "Item: A\nItem: B\n" with all set: the first start match ends at 6 and the end
       pattern finds "\n" at 7, giving "A". The search then resumes at 7 and appends ",B". Without
       an end match, the value runs to the end of the text and the loop stops. */
    size_t at = 0;
    int first = 1;
    while (at < size) {
        /* PCRE2_NO_UTF_CHECK skips the UTF-8 validity scan that PCRE2_UTF would otherwise run over
           the subject on each call. */
        if (pcre2_match(cut->start, (PCRE2_SPTR)text, size, at, PCRE2_NO_UTF_CHECK, match_data, NULL) < 0)
            break;
        /* ovector[1] is the end offset of the start match; offset 0 of the end match below is
           where the value stops. */
        size_t from = pcre2_get_ovector_pointer(match_data)[1];
        size_t to = size;
        size_t next = size;
        if (pcre2_match(cut->end, (PCRE2_SPTR)text, size, from, PCRE2_NO_UTF_CHECK, match_data, NULL) >= 0) {
            to = pcre2_get_ovector_pointer(match_data)[0];
            next = to;
        }
        /* Trims spaces, tabs and line ends at both ends, so "Customer:  C-17\r" gives "C-17"
           although the pattern has no trailing space. */
        while (from < to && strchr(" \t\r\n", text[from]))
            ++from;
        while (to > from && strchr(" \t\r\n", text[to - 1]))
            --to;
        if (!first)
            g_string_append_c(value, ',');
        g_string_append_len(value, text + from, (gssize)(to - from));
        first = 0;
        /* Stops after the first value unless all is set. It also stops when the search would
           restart where it began, which only an empty start match at the search position could
           cause. */
        if (!all || next == at)
            break;
        at = next;
    }
}

/* Appends only the list's first address, and only when it is a mailbox: its bare address, without
   a display name. An empty list or a group leaves value as it was. */
static void first_address(InternetAddressList *list, GString *value)
{
    if (!list || internet_address_list_length(list) == 0)
        return;
    InternetAddress *address = internet_address_list_get_address(list, 0);
    if (INTERNET_ADDRESS_IS_MAILBOX(address))
        g_string_append(value, internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
}

/* A file of its own for each attachment: a taken name gets a numbered variant, as in Email. */
static int create_file(const char *folder, const char *name, GString *path)
{
    /* For "report.pdf" it tries report.pdf, then "report (2).pdf", then "report (3).pdf". A name
       with no dot, or whose last dot is its first character, gets the number at the end, as in
       "notes (2)". O_EXCL makes the existence test and the creation one step, and any error other
       than EEXIST returns -1 at once. */
    for (int n = 1;; ++n) {
        g_string_printf(path, "%s/%s", folder, name);
        if (n > 1) {
            const char *dot = strrchr(name, '.');
            if (dot && dot != name)
                g_string_printf(path, "%s/%.*s (%d)%s", folder, (int)(dot - name), name, n, dot);
            else
                g_string_append_printf(path, " (%d)", n);
        }
        int fd = open(path->str, O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

/* State for walking one message. visit adds to body and attachments, and main resets body,
   attachments and number before each message; path and scratch are buffers reused from part to
   part. */
typedef struct {
    const char *folder;
    GString *body;
    GString *attachments;
    GString *path;
    GByteArray *scratch;
    /* Count of leaf parts visited so far in this message, attachments and text alike. */
    int number;
} Walk;

static void save_attachment(Walk *walk, GMimePart *part)
{
    /* A missing or empty file name, one holding '/', or one starting with '.' is replaced by the
       part's position: a third leaf named "../x" is saved as "Attachment-3". */
    const char *given = g_mime_part_get_filename(part);
    char name[64];
    if (!given || !*given || strchr(given, '/') || given[0] == '.') {
        snprintf(name, sizeof name, "Attachment-%d", walk->number);
        given = name;
    }
    int fd = create_file(walk->folder, given, walk->path);
    if (fd < 0) {
        fprintf(stderr, "cannot create %s\n", walk->path->str);
        exit(1);
    }
    /* The stream takes over fd; unreffing it below closes the file. */
    GMimeStream *file = g_mime_stream_fs_new(fd);
    /* The content is written decoded from its transfer encoding, then flushed and fdatasync'ed, so
       each attachment reaches the disk before the next part. Any failure ends the process with
       status 1. */
    if (g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(part), file) < 0
        || g_mime_stream_flush(file) < 0 || fdatasync(fd) < 0) {
        fprintf(stderr, "cannot write %s\n", walk->path->str);
        exit(1);
    }
    g_object_unref(file); /* closes fd */
    /* Full paths joined by ",", the form values[9] receives. */
    if (walk->attachments->len)
        g_string_append_c(walk->attachments, ',');
    g_string_append(walk->attachments, walk->path->str);
}

/* No charset, or one whose text is UTF-8 as it stands. */
static gboolean is_utf8(GMimeObject *object)
{
    /* Compared without case: "UTF-8" passes, while "ISO-8859-1" does not and goes through the
       charset conversion in visit. */
    const char *charset = g_mime_object_get_content_type_parameter(object, "charset");
    return !charset || g_ascii_strcasecmp(charset, "utf-8") == 0 || g_ascii_strcasecmp(charset, "utf8") == 0
           || g_ascii_strcasecmp(charset, "us-ascii") == 0;
}

static void visit(GMimeObject *parent, GMimeObject *object, gpointer data)
{
    (void)parent;
    Walk *walk = data;
    /* Multiparts and message parts are passed over; only leaves are counted and read. */
    if (!GMIME_IS_PART(object))
        return;
    GMimePart *part = GMIME_PART(object);
    ++walk->number;
    if (g_mime_part_is_attachment(part)) {
        save_attachment(walk, part);
        return;
    }
    if (GMIME_IS_TEXT_PART(object) && !is_utf8(object)) {
        /* Decoded from its transfer encoding and converted from its charset to UTF-8. */
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
        if (text) {
            g_string_append(walk->body, text);
            g_string_append_c(walk->body, '\n');
            g_free(text);
        }
        return;
    }
    /* A UTF-8 (or ASCII) text part and any other leaf: only its transfer encoding is decoded,
     * into a buffer kept across parts and messages (g_mime_text_part_get_text would also run
     * the UTF-8 text through iconv, to UTF-8). */
    GMimeDataWrapper *content = g_mime_part_get_content(part);
    if (content) {
        /* The scratch array is emptied but keeps its allocation. With owner FALSE, unreffing the
           sink leaves the array alive for the next part. */
        g_byte_array_set_size(walk->scratch, 0);
        GMimeStream *sink = g_mime_stream_mem_new_with_byte_array(walk->scratch);
        g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(sink), FALSE);
        g_mime_data_wrapper_write_to_stream(content, sink);
        g_object_unref(sink);
        /* A non-text leaf is decoded into scratch and left there: decoding is the only work done
           for it. */
        if (GMIME_IS_TEXT_PART(object)) {
            g_string_append_len(walk->body, (const char *)walk->scratch->data, walk->scratch->len);
            g_string_append_c(walk->body, '\n');
        }
    }
}

/* Reads VmHWM in kB; strtol skips the spaces after the colon. Gives 0 when the file cannot be
   opened or has no such line. */
static long peak_kilobytes(void)
{
    FILE *status = fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, "VmHWM:", 6) == 0)
            kb = strtol(line + 6, NULL, 10);
    if (status)
        fclose(status);
    return kb;
}

static double seconds(clockid_t clock)
{
    struct timespec now;
    clock_gettime(clock, &now);
    return (double)now.tv_sec + now.tv_nsec / 1e9;
}

/* qsort hands over pointers to the array's elements, each one a char *, hence the double
   dereference. The byte order of strcmp gives every run the same file order. */
static int by_name(const void *a, const void *b)
{
    return strcmp(*(char *const *)a, *(char *const *)b);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s FOLDER ATTACHMENTS-FOLDER [--passes N]\n", argv[0]);
        return 2;
    }
    const char *corpus = argv[1];
    /* The pass count is read only from the third and fourth arguments; otherwise it is 2. */
    int passes = argc > 4 && strcmp(argv[3], "--passes") == 0 ? atoi(argv[4]) : 2;
    g_mime_init();
    match_data = pcre2_match_data_create(4, NULL);
    /* Takes the text from "Order " in the subject to the next space, so "Order 1234 shipped" gives
       "1234". The other cuts run to the end of their line in the body. */
    const Cut order = make_cut("Order ", " ");
    const Cut customer = make_cut("Customer:", "[\\r\\n]");
    const Cut amount = make_cut("Amount: ", "[\\r\\n]");
    const Cut reference = make_cut("Reference: ", "[\\r\\n]");
    const Cut item = make_cut("Item: ", "[\\r\\n]");

    DIR *dir = opendir(corpus);
    if (!dir) {
        fprintf(stderr, "cannot read %s\n", corpus);
        return 1;
    }
    /* Every entry whose name does not start with '.' is taken, as a full path. */
    GPtrArray *files = g_ptr_array_new();
    for (struct dirent *entry; (entry = readdir(dir));)
        if (entry->d_name[0] != '.')
            g_ptr_array_add(files, g_build_filename(corpus, entry->d_name, NULL));
    closedir(dir);
    qsort(files->pdata, files->len, sizeof(char *), by_name);

    Walk walk = {argv[2], g_string_new(NULL), g_string_new(NULL), g_string_new(NULL), g_byte_array_new(), 0};
    GByteArray *raw = g_byte_array_new();
    GString *values[10];
    for (int v = 0; v < 10; ++v)
        values[v] = g_string_new(NULL);
    long filled = 0;
    long first_pass_kb = 0;
    /* The clocks start after the folder is listed and sorted, so reading each file is timed but
       the listing is not. */
    const double start = seconds(CLOCK_MONOTONIC);
    const double cpu_start = seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (int pass = 0; pass < passes; ++pass) {
        for (guint n = 0; n < files->len; ++n) {
            /* The file's bytes, read into one buffer kept across messages. */
            int fd = open(files->pdata[n], O_RDONLY);
            struct stat info;
            if (fd < 0 || fstat(fd, &info) < 0) {
                fprintf(stderr, "cannot read %s\n", (char *)files->pdata[n]);
                return 1;
            }
            /* The reused buffer is resized to the file's size; a read shorter than that ends the
               run with status 1. */
            g_byte_array_set_size(raw, (guint)info.st_size);
            if (read(fd, raw->data, raw->len) != (ssize_t)raw->len) {
                fprintf(stderr, "cannot read %s\n", (char *)files->pdata[n]);
                return 1;
            }
            close(fd);
            /* owner FALSE keeps raw alive for the next file when the stream is unreffed. */
            GMimeStream *stream = g_mime_stream_mem_new_with_byte_array(raw);
            g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
            GMimeParser *parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage *message = g_mime_parser_construct_message(parser, NULL);
            g_object_unref(parser);
            g_object_unref(stream);
            /* A file that does not parse is reported and skipped, but it still counts in the
               rates, which divide by the number of files. */
            if (!message) {
                fprintf(stderr, "cannot parse %s\n", (char *)files->pdata[n]);
                continue;
            }
            for (int v = 0; v < 10; ++v)
                g_string_truncate(values[v], 0);
            g_string_truncate(walk.body, 0);
            g_string_truncate(walk.attachments, 0);
            walk.number = 0;
            /* visit fills body and attachments first, because the cuts below read the body. */
            g_mime_message_foreach(message, visit, &walk);

            const char *subject = g_mime_message_get_subject(message);
            if (subject)
                cut_text(&order, subject, strlen(subject), 0, values[0]);
            first_address(g_mime_message_get_from(message), values[1]);
            first_address(g_mime_message_get_to(message), values[2]);
            /* The date is converted to the process's local zone before formatting, so the day
               written depends on the zone the run is in. */
            GDateTime *date = g_mime_message_get_date(message);
            if (date) {
                GDateTime *local = g_date_time_to_local(date);
                gchar *text = g_date_time_format(local, "%Y-%m-%d");
                g_string_append(values[3], text);
                g_free(text);
                g_date_time_unref(local);
            }
            /* The values are 0 order, 1 sender, 2 first recipient, 3 date, 4 customer, 5 amount, 6
               reference, 7 all items joined, 8 message id and 9 attachment paths. */
            cut_text(&customer, walk.body->str, walk.body->len, 0, values[4]);
            cut_text(&amount, walk.body->str, walk.body->len, 0, values[5]);
            cut_text(&reference, walk.body->str, walk.body->len, 0, values[6]);
            cut_text(&item, walk.body->str, walk.body->len, 1, values[7]);
            const char *id = g_mime_message_get_message_id(message);
            if (id)
                g_string_append(values[8], id);
            g_string_append(values[9], walk.attachments->str);
            g_object_unref(message);
            /* Counted on the first pass only, since every pass reads the same messages; 100
               messages with 8 values each give 800. */
            if (pass == 0)
                for (int v = 0; v < 10; ++v)
                    filled += values[v]->len > 0;
        }
        /* Peak memory after one pass. rss_end below reads the same high-water mark, so it is never
           lower. */
        if (pass == 0)
            first_pass_kb = peak_kilobytes();
    }
    const double elapsed = seconds(CLOCK_MONOTONIC) - start;
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    /* Files over wall-clock seconds: 2 passes of 500 files in 4 s give 250.0. cpu_rate divides by
       CPU seconds instead. */
    printf("rate %.1f\n", passes * files->len / elapsed);
    printf("cpu_rate %.1f\n", passes * files->len / cpu);
    printf("rss_first_pass %ld\n", first_pass_kb);
    printf("rss_end %ld\n", peak_kilobytes());
    printf("filled %ld\n", filled);
    return 0;
}
