/* VEK_DLL_DORVE: the fingerprint algorithm library.
 *
 * Fourteen C functions, __stdcall on 32-bit Windows (exported under their plain names), plain C calls
 * elsewhere. Every argument is a pointer (32 bits in a 32-bit process, 64 bits in a 64-bit one) or a
 * signed 32-bit integer, every result a signed 32-bit integer. The library may be called from any
 * thread, also from several at once; no function allocates anything the caller must free. It keeps
 * one piece of state between calls, for QuickSort: the prepared gallery (the prepared form of the
 * templates searched, so that searching the same gallery again prepares each template once) and the
 * search settings (SetSearchSettings). Both are guarded by a lock, and the memory goes back to the
 * heap when the library is unloaded.
 *
 * Images (FingerImage): 256 x 304 pixels, one grey byte each (77,824 bytes), row-major, top row
 * first, dark ridges on a light background, 500 dpi. Only the first 77,824 bytes are read, so a
 * larger buffer (for example one with a zero tail) is fine.
 *
 * Templates (FeatureTemplate): 512 bytes, little-endian:
 *     0   2  magic "VK" (0x56 0x4B)
 *     2   1  format version: 2 (VEK_TEMPLATE_SINGLE_VERSION) a template of one impression (GenChar,
 *            the record readers), in the plate's 256 x 304 px frame; 3 (VEK_TEMPLATE_VERSION) one
 *            merged from several impressions (MergeTemplates), in a 384 x 456 px frame: the same
 *            layout, with the differences marked "format 3" below
 *     3   1  minutia count, 0..62
 *     4   4  CRC-32 (IEEE 802.3, as zlib computes it) of bytes 8..511
 *     8   1  image quality, 0..100
 *     9   1  finger type, as FingerImageType returns it
 *    10   2  foreground area, in 8 x 8 blocks (0..1216; format 3: 0..2736)
 *    12   1  format 3: impressions merged into it (1..5); format 2: reserved, 0
 *    13   3  reserved, 0
 *    16  38  coarse foreground: 16 x 19 cells of 16 x 16 px (format 3: 24 x 24 px), row-major; cell i is
 *            bit (i % 8) of byte i / 8
 *    54   2  reserved, 0
 *    56 128  prefilter signature: 1024 bits, one per edge shape (length / 8 px, both end angles / 45 deg):
 *            bit l * 64 + a * 8 + b, for the edges from each minutia to its nearest neighbours
 *   184 248  62 minutia slots of one uint32 each, in row order, unused slots 0:
 *              bits 0-7 x (px), bits 8-16 y (px, 0..303), bits 17-24 direction (256 steps over the full
 *              turn, 0 towards +x, 64 towards +y = down the image), bit 25 type (0 ridge ending,
 *              1 bifurcation), bits 26-31 reliability (0..63). An ending points out of its ridge, a
 *              bifurcation towards its stem. Format 3: bits 0-8 x (0..383), bits 9-17 y (0..455),
 *              bits 18-25 direction, bit 26 type, bits 27-31 half the reliability (0..62, even).
 *   432  50  coarse ridge orientation: 8 x 10 cells of 32 x 32 px (the last row 16 px high; format 3:
 *            48 x 48 px, the last row 24 px high), row-major,
 *            5 bits per cell, cell i in bits 5i .. 5i+4 of the bytes read as one little-endian bit
 *            stream: 0 no reliable orientation, 1..16 = 1 + the ridge orientation in steps of
 *            11.25 degrees over the half turn (0 along +x, 8 along +y)
 *   482  30  ridge period of the same cells, 3 bits each (cell i in bits 3i .. 3i+2): 0 finest
 *            (6.5 px) .. 7 coarsest (11.6 px); 0 where the cell has no orientation
 * A template is valid only if every field holds: magic, version, checksum, counts, ranges and zero
 * reserved bytes and slots. Invalid templates score 0; they are never read beyond their 512 bytes.
 * Templates of format version 1 (made by earlier builds: up to 82 minutia slots from byte 184 to the
 * end, no orientation or period field) are still accepted and compared by their minutiae alone.
 *
 * Scores: 0..1000, higher is more similar; the same template against itself scores near 1000.
 * Thresholds measured over the nine sample sets, the FVC2000/FVC2002 "B" sets and FVC2004 DB1 "B"
 * (2,520 genuine, 25,920 impostor comparisons):
 *     false-match rate 1%:    VEK_THRESHOLD_FMR_1_PERCENT
 *     false-match rate 0.1%:  VEK_THRESHOLD_FMR_0_1_PERCENT
 *     false-match rate 0.01%: VEK_THRESHOLD_FMR_0_01_PERCENT
 */
#ifndef VEK_ALGORITHM_H
#define VEK_ALGORITHM_H

#include <stdint.h>

#if defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define VEK_CALL __stdcall
#else
#define VEK_CALL
#endif

#define VEK_IMAGE_WIDTH 256
#define VEK_IMAGE_HEIGHT 304
#define VEK_IMAGE_SIZE 77824
#define VEK_TEMPLATE_SIZE 512
/* The newest format version the library writes and reads (merged templates); templates of one
 * impression are written as VEK_TEMPLATE_SINGLE_VERSION. */
#define VEK_TEMPLATE_VERSION 3
#define VEK_TEMPLATE_SINGLE_VERSION 2
/* The oldest format version the library still reads (and compares by its minutiae alone). */
#define VEK_TEMPLATE_OLDEST_VERSION 1

#define VEK_THRESHOLD_FMR_1_PERCENT 410
#define VEK_THRESHOLD_FMR_0_1_PERCENT 461
#define VEK_THRESHOLD_FMR_0_01_PERCENT 496

/* The most minutia pairs one comparison reports: the most minutiae a template holds (62 in formats 2
 * and 3, 82 in format 1). */
#define VEK_MAX_MINUTIA_PAIRS 82

/* IsValidFinger codes. 0 and 37 mean a finger lies on the plate. */
#define VEK_FINGER_USABLE 0       /* a finger whose print extracts well */
#define VEK_FINGER_EMPTY_PLATE 1  /* no contrast anywhere: nothing on the plate */
#define VEK_FINGER_TOO_SMALL 2    /* a print, but too small an area to use */
#define VEK_FINGER_DARK_PLATE 3   /* uniformly dark: the plate is covered or smudged */
#define VEK_FINGER_NO_RIDGES 4    /* contrast without ridges: noise, smear, not a finger */
#define VEK_FINGER_NO_IMAGE 5     /* a null image pointer */
#define VEK_FINGER_LOW_QUALITY 37 /* a finger, but a poor print (faint, blurred, few minutiae) */

/* FingerImageType results. */
#define VEK_SKIN_DRY 0
#define VEK_SKIN_NORMAL 1
#define VEK_SKIN_WET 2

#ifdef __cplusplus
extern "C" {
#endif

/* One pair of minutiae that a comparison paired: the 0-based minutia slot in templateA and the one in
 * templateB (slot order is the template's row order, bytes 184 on). */
typedef struct VekMinutiaPair {
  uint8_t minutiaA;
  uint8_t minutiaB;
} VekMinutiaPair;

/* Finger presence verdict on a FingerImage: one of the VEK_FINGER_ codes. Reads the image only. */
int32_t VEK_CALL IsValidFinger(uint8_t* image);

/* 0 dry, 1 normal, 2 wet, from the ridge duty cycle of the foreground (an empty plate is normal).
 * Never changes the image. */
int32_t VEK_CALL FingerImageType(uint8_t* image);

/* Extracts a template. Non-zero (the number of minutiae) when the 512 bytes were written; 0 when no
 * usable print was found, and then nothing is written. */
int32_t VEK_CALL GenChar(uint8_t* image, uint8_t* featureTemplate);

/* Similarity of two templates, 0..1000; 0 when either is invalid or null. The order counts: the
 * score of (A, B) may differ from that of (B, A). Pass the enrolled (reference) template as templateA
 * and the new impression (the probe) as templateB, the order in which the VEK_THRESHOLD_ values were
 * measured and in which the driver, its tools and samples compare. */
int32_t VEK_CALL Match2Fp(uint8_t* templateA, uint8_t* templateB);

/* 1:N search of `probe` among `count` templates stored one after another at `gallery`. Each stored
 * template is compared as the first template and the probe as the second, in the order the
 * thresholds were measured in (the enrolled template first): the answer is the one that
 * Match2Fp(stored, probe) over the whole gallery gives, the first best index, for at least 99.5% of
 * probes (measured over galleries of 10,000 and 100,000 distinct fingers). Every valid stored template
 * is ranked by its pose votes (how many pairs of same-shape edges agree on one turn and shift of the
 * probe) and by the support of its best minutia pairs; the best by either (about 13% of a large
 * gallery) are screened by a comparison limited to their best-supported alignments, and the
 * best-screened (at least 32, plus one per thousand of the gallery) are compared in full. The search
 * runs on every processor (SetSearchSettings). Returns the best full score (0 when the probe is invalid,
 * count is not positive or no stored template is valid) and writes to *bestIndex (when not null) the 0-based
 * index of the best-scoring candidate if its score is at least `threshold`, else -1 (among equal
 * scores, the lowest index). Invalid stored templates are skipped. The prepared form of the valid
 * templates is kept in the prepared gallery, keyed by their content (never by their address): a
 * template that changes is prepared again. Nothing of the search runs or waits after it returns. */
int32_t VEK_CALL QuickSort(uint8_t* probe, uint8_t* gallery, int32_t count, int32_t threshold,
                           int32_t* bestIndex);

/* Settings of QuickSort, for the whole process, from the next search on:
 * cacheMegabytes  the memory the prepared gallery may hold, in MiB (2^20 bytes), 1 to
 *                 VEK_SEARCH_MAX_CACHE_MEGABYTES; anything else: VEK_SEARCH_DEFAULT_CACHE_MEGABYTES.
 *                 About 3.7 KB a template: the default holds some 73,000 templates. A gallery larger
 *                 than the room is searched all the same: what does not fit is prepared at every
 *                 search, while the templates taken first stay. A smaller room than the cache holds
 *                 empties it.
 * threads         threads a search uses, the caller's included: 1 (no worker threads) to
 *                 VEK_SEARCH_MAX_THREADS; anything else: one per processor (up to the maximum). Small
 *                 galleries use fewer. The answers are the same whatever the number.
 * Returns 1 (0 only when memory ran out). */
#define VEK_SEARCH_DEFAULT_CACHE_MEGABYTES 256
#if defined(_WIN64) || defined(__x86_64__) || defined(__aarch64__)
#define VEK_SEARCH_MAX_CACHE_MEGABYTES 16384
#else
#define VEK_SEARCH_MAX_CACHE_MEGABYTES 1024
#endif
#define VEK_SEARCH_MAX_THREADS 64
int32_t VEK_CALL SetSearchSettings(int32_t cacheMegabytes, int32_t threads);

/* Match2Fp with the pairs behind its score. Returns exactly what Match2Fp(templateA, templateB)
 * returns, and reports the minutia pairs of the alignment that score comes from, in templateA's slot
 * order, each slot at most once per template. *pairCount goes in as the number of pairs `pairs` has
 * room for (0 or more; `pairs` may be null when it is 0) and comes out as the number of pairs the
 * comparison made, 0..VEK_MAX_MINUTIA_PAIRS; the first min(room, pairs made) are written, nothing
 * beyond the room. Pairs made: 0 when the score is 0 (invalid or null templates, or no agreement). With
 * pairCount null, only the score is computed. */
int32_t VEK_CALL Match2FpPairs(uint8_t* templateA, uint8_t* templateB, VekMinutiaPair* pairs,
                               int32_t* pairCount);

/* Enrolment from several impressions: MergeTemplates takes `count` (2..VEK_MERGE_MAX_TEMPLATES)
 * templates of one finger stored one after another at `templates` (512 bytes each, any format),
 * aligns each onto the one that agrees best with the others (by the minutia pairs of their
 * comparison), and writes to `mergedTemplate` one format-3 template: the minutiae the impressions
 * agree on (a minutia stays when it was seen in at least half of the impressions whose skin covers
 * its place; within the 62 slots the ones seen in most impressions, then in the largest share of
 * those covering them, then the most reliable), over the union of their skin. Match2Fp, QuickSort,
 * Match2FpPairs and the record writers take it like any template. Returns the number of minutiae
 * merged (8..62), or a negative VEK_MERGE_ result with nothing written. *refused (when not null)
 * is set to the 0-based index of the template that is invalid or does not match (with
 * VEK_MERGE_INVALID_TEMPLATE and VEK_MERGE_NO_MATCH), else -1. */
#define VEK_MERGE_MAX_TEMPLATES 5
#define VEK_MERGE_NULL_ARGUMENT (-1)    /* templates or mergedTemplate is null */
#define VEK_MERGE_BAD_COUNT (-2)        /* count outside 2..VEK_MERGE_MAX_TEMPLATES */
#define VEK_MERGE_INVALID_TEMPLATE (-3) /* a template is not a valid template */
/* the templates do not match each other: a template scores below VEK_THRESHOLD_FMR_1_PERCENT against
 * the one the others agree with best, or too few of their minutia pairs agree on one alignment (not
 * the same finger, or too little of it in common), or fewer than 8 minutiae are agreed on */
#define VEK_MERGE_NO_MATCH (-4)
#define VEK_MERGE_NO_MEMORY (-5) /* memory ran out */

int32_t VEK_CALL MergeTemplates(uint8_t* templates, int32_t count, uint8_t* mergedTemplate, int32_t* refused);

/* Standard finger minutiae records: ISO/IEC 19794-2:2005 (record format) and ANSI/INCITS 378-2004.
 * Both are big-endian and begin with "FMR\0" " 20\0". A record written here holds one finger view
 * (finger position 0 = unknown, view 0, impression 0 = live-scan plain, the template's quality as the
 * finger quality), the image size of the template's frame (256 x 304, or 384 x 456 for a merged
 * template) at 197 pixels per centimetre (500 dpi) in both directions,
 * the template's minutiae in its slot order, and an empty extended-data block. Capture equipment (and,
 * in ANSI, the CBEFF product identifier) are 0: not reported. Minutiae: type 01 ridge ending, 10
 * bifurcation; x and y in pixels from the top left; the angle counter-clockwise from the +x axis
 * (ISO in units of 1.40625 degrees, 0..255; ANSI in units of 2 degrees, 0..179), pointing as the
 * standards define it: from a ridge ending into its ridge, from a bifurcation between its branches
 * (the template's directions point the other way, so they turn by half a turn); quality 1..100 from
 * the minutia's reliability (0..63). docs/templates.md gives the mapping in full. */

/* The longest records written: 24-byte (ISO) or 26-byte (ANSI) header, 4-byte view header, 6 bytes a
 * minutia, 2 bytes of extended-data length. Templates of format 2 hold up to 62 minutiae (402 and 404
 * bytes); those of format 1 up to 82. */
#define VEK_ISO_RECORD_MAX_SIZE 522
#define VEK_ANSI_RECORD_MAX_SIZE 524
#define VEK_RECORD_MAX_SIZE 524 /* room for a record of either kind */

/* Failure results of the record functions (negative; nothing is written when one is returned). */
#define VEK_RECORD_NULL_ARGUMENT (-1)    /* a null pointer, or a negative size or view */
#define VEK_RECORD_INVALID_TEMPLATE (-2) /* the template to write is not a valid template */
#define VEK_RECORD_NO_ROOM (-3)          /* the record buffer is smaller than the record */
#define VEK_RECORD_TRUNCATED (-4)        /* fewer bytes than the header or its record length says */
#define VEK_RECORD_NOT_A_RECORD (-5)     /* not "FMR\0" " 20\0" (another format or version) */
/* record length and contents disagree: too short a length, views or minutiae running past it, bytes
 * left over */
#define VEK_RECORD_BAD_LENGTH (-6)
/* zero image width or height, zero resolution, no finger view, a finger quality over 100 */
#define VEK_RECORD_BAD_HEADER (-7)
/* type bits 11, reserved bits set, x or y outside the record's image, ANSI angle over 179, quality
 * over 100 */
#define VEK_RECORD_BAD_MINUTIA (-8)
#define VEK_RECORD_NO_SUCH_VIEW (-9) /* the record has fewer finger views than the one asked for */
/* No longer returned: a view with more minutiae than a template holds (62), or spread wider than
 * the merged frame (384 x 456 px at 500 dpi), is read into the window that keeps the most (see
 * IsoRecordToTemplate). The values stay reserved so that hosts naming them still build. */
#define VEK_RECORD_TOO_MANY_MINUTIAE (-10)
#define VEK_RECORD_TOO_LARGE (-11)
#define VEK_RECORD_NO_MEMORY (-12) /* memory ran out */

/* Writes `featureTemplate` as an ISO/IEC 19794-2:2005 record into `record`, which has room for
 * `capacity` bytes (VEK_ISO_RECORD_MAX_SIZE is always enough). Returns the record's length in bytes
 * (30 + 6 x the minutia count), or a negative VEK_RECORD_ result with nothing written. */
int32_t VEK_CALL TemplateToIsoRecord(uint8_t* featureTemplate, uint8_t* record, int32_t capacity);

/* The same as an ANSI/INCITS 378-2004 record (2-byte length field; 32 + 6 x the minutia count). */
int32_t VEK_CALL TemplateToAnsiRecord(uint8_t* featureTemplate, uint8_t* record, int32_t capacity);

/* Reads finger view `view` (0-based) of the ISO/IEC 19794-2:2005 record in the `size` bytes at
 * `record` (its record length may be less than `size`; bytes after it are not read) into a template
 * that Match2Fp and QuickSort accept. Returns the number of minutiae the template holds (0..62), or
 * a negative VEK_RECORD_ result with nothing written. The template carries the record's minutiae,
 * their type, direction and reliability, and the finger quality; its foreground is the region around
 * the minutiae and it has no ridge-flow field. Records of another resolution are taken to 197 pixels
 * per centimetre. A set of minutiae that fits 256 x 304 px gives a template of one impression; one
 * spanning more (a larger sensor's view, or the record of a merged template) gives a format-3
 * template in the 384 x 456 px frame. A view spread wider than that frame is read into the window
 * that keeps the most minutiae, and a view of more than 62 minutiae keeps 62; where it must choose,
 * the most reliable (highest quality) stay. So a result below the view's own minutia count (byte 3
 * of its view header) means that the rest were left out. The kept minutiae are moved, all together,
 * so that their bounding box is centred where they lie beyond the frame. */
int32_t VEK_CALL IsoRecordToTemplate(uint8_t* record, int32_t size, int32_t view, uint8_t* featureTemplate);

/* The same for an ANSI/INCITS 378-2004 record (2-byte or 6-byte length field). */
int32_t VEK_CALL AnsiRecordToTemplate(uint8_t* record, int32_t size, int32_t view, uint8_t* featureTemplate);

/* Loads the image file at `path` (256 x 304, 8-bit, 78,902 bytes: 1,078-byte header, rows
 * bottom-up), paints everything outside the print white, writes the pixels back in place and
 * returns the foreground area in pixels. 0 when the file cannot be read or written, is not in that
 * format, or holds no print (the file is then unchanged). */
int32_t VEK_CALL CutRudimental(const char* path);

/* The same on a FingerImage in memory; 0 (image unchanged) when no print is found or image is null. */
int32_t VEK_CALL CutRudimental_NoUpdataFile(uint8_t* image);

#ifdef __cplusplus
}
#endif

#endif /* VEK_ALGORITHM_H */
