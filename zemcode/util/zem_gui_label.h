// Leaf widgets that show text and pictures.
//
//   Label      a text in a bitmap font, wrapped to the requested width when
//              one is set, drawn in the style's current colour and alpha;
//   DataImage  a picture decoded from encoded bytes held in memory (PNG,
//              JPEG, TGA), shown at half its pixel size; it owns its texture.
#pragma once

#include <memory>
#include <string>

#include "zem_gui.h"
#include "zem_tex.h"
#include "zem_gui_input.h"  // ZemGuiFont

class Label : public Widget {
public:
    ZemGuiFont font;
    std::string text;

    Label(ZemGuiFont font, char const* text);  // null text is empty
    void set_value_s(char const* v) override;
    var event(Event* e) override;
    void paint() override;
    using Widget::resize;
    void resize() override;
};

// Pictures of more pixels than this are refused before decoding.
constexpr int64_t DATA_IMAGE_MAX_PIXELS = PICTURE_MAX_PIXELS;
// Bytes all pictures of markup may take together (a few bytes of header can
// claim a huge picture, a thin one a texture many times its pixels, and a
// page can hold many): the pictures widgets show, those waiting to be
// decoded and those the cache keeps. A picture is charged as the upload
// makes its texture (sides padded to powers of two, at least 64, and every
// mip level), with its encoded bytes, and while it is decoded with what
// the decoder takes at most for a well-formed file of its header, or the decoded
// pixels, the padded copy and the texture when more. A page of two 5,600 x
// 5,600 pictures takes about 335 MB, 460 MB while its second picture
// decodes. The cache gives way first; a picture that still finds no room
// waits, laid out at its size, and is tried again when it is painted; one
// that would take more than this alone is refused like one too large. The
// decoder itself is held to the room there is (see driver_picture_need):
// a picture whose decoding takes more waits for more room, or is refused
// when even the whole of this would not do.
constexpr int64_t DATA_IMAGE_BYTES_MAX = PICTURE_BYTES_MAX;
// Decoding is paid for in time: each picture's decode and upload is timed
// on the program's steady clock and charged what it took, whatever its
// format or shape, to the outside source the picture was built for (the
// log's source then: a mod, a page, a server, the peers of an address; the
// program's own pictures share one more account). Each source has its own
// budget, so one source's decoding holds another's pictures back a second
// at most (see all sources together below).
//
// A source's budget earns a microsecond of decoding for every
// DATA_IMAGE_DECODE_EARN_EVERY that pass outside its decoding, so a source
// that decodes on and on takes at most about a quarter of the time (a game
// drawing 60 frames a second still draws about 45), and holds at most
// DATA_IMAGE_DECODE_CARRY_US: a page's first build decodes every picture
// it shows while its source's budget is above zero, as the page is built,
// up to about a second's decoding (well beyond an honest page: a gallery
// of ten 1280 x 720 photos takes about 400 ms); only what follows waits.
// A picture past the budget waits, drawn empty at its size, and is
// decoded when it is painted once the budget allows.
//
// One long decode leaves its source in debt. The debt is paid at the same
// rate, but a source decodes again DATA_IMAGE_DECODE_HOLD_US after its last
// decode once its debt is under DATA_IMAGE_DECODE_DEBT_US: one long picture
// of an honest page (a decode of 1.8 s from a full budget) holds the page's
// next picture a second. A deeper debt is paid down to that first, so a
// source decoding without pause still gets no more than about a quarter.
//
// All sources together earn a microsecond of decoding for every
// DATA_IMAGE_DECODE_ALL_EARN_EVERY outside decoding (at most about half
// the time), hold at most DATA_IMAGE_DECODE_ALL_CARRY_US and owe at most
// DATA_IMAGE_DECODE_ALL_DEBT_US (one long decode is its source's alone to
// pay). When that is spent, the sources decoding on and on wait; a source
// none of whose pictures asked to be decoded for DATA_IMAGE_DECODE_QUIET_US
// (the time its carry takes to earn) still decodes for DATA_IMAGE_DECODE_BURST_US from its first decode after
// it, within its own budget, as an honest page's first build does.
constexpr int64_t DATA_IMAGE_DECODE_CARRY_US = 1000 * 1000;
constexpr int64_t DATA_IMAGE_DECODE_EARN_EVERY = 3;
constexpr int64_t DATA_IMAGE_DECODE_HOLD_US = 1000 * 1000;
constexpr int64_t DATA_IMAGE_DECODE_DEBT_US = 500 * 1000;
constexpr int64_t DATA_IMAGE_DECODE_ALL_CARRY_US = 2 * DATA_IMAGE_DECODE_CARRY_US;
constexpr int64_t DATA_IMAGE_DECODE_ALL_EARN_EVERY = 1;
constexpr int64_t DATA_IMAGE_DECODE_ALL_DEBT_US = 1000 * 1000;
constexpr int64_t DATA_IMAGE_DECODE_QUIET_US = DATA_IMAGE_DECODE_CARRY_US * DATA_IMAGE_DECODE_EARN_EVERY;
constexpr int64_t DATA_IMAGE_DECODE_BURST_US = 2 * DATA_IMAGE_DECODE_CARRY_US;
// Sources whose budgets are kept; past it, those of sources gone and those
// with a full budget are let go (a source found again starts full).
constexpr size_t DATA_IMAGE_DECODE_SOURCES_MAX = 512;
// A minute of decoding: what tests set the budget to by default.
constexpr int64_t DATA_IMAGE_DECODE_TEST_US = int64_t(60) * 1000 * 1000;
// Decoded pictures are shared by every image of the same bytes and kept for
// a while after the last one goes, so a page built again shows them without
// decoding. Of those no image shows, the cache keeps at most this many,
// holding at most this many bytes of encoded picture (the key), dropping
// the least recently used first.
constexpr int DATA_IMAGE_CACHE_MAX = 64;
constexpr int64_t DATA_IMAGE_CACHE_BYTES_MAX = int64_t(16) << 20;

struct DataPicture;         // one decoded picture and its texture
struct DataDecodeBudget;    // the decoding budget of one source

class DataImage : public Widget {
public:
    unsigned int tex = 0;  // GL texture name, 0 = none (not owned: shared)
    float u = 0, v = 0;    // used fraction of the texture's width and height
    // Half the decoded pixel size (the size the picture is shown at); 0 x 0
    // when the bytes were refused or did not decode. A picture waiting for
    // the decoding budget has the size its header gives.
    float natural_w = 0, natural_h = 0;
    int64_t charge = 0;  // bytes counted against DATA_IMAGE_BYTES_MAX

    // Bytes that do not decode, a picture whose decoding takes more memory
    // than its size allows, a JPEG of too many scans, or a picture over
    // DATA_IMAGE_MAX_PIXELS or alone past DATA_IMAGE_BYTES_MAX, give tex 0
    // and size 0 x 0 (logged); without a GL
    // context tex stays 0 but the size is still taken from the picture.
    DataImage(unsigned char const* bytes, int length);
    DataImage(DataImage const&) = delete;
    DataImage& operator=(DataImage const&) = delete;
    // Draws the picture; a waiting picture is decoded first when the budget
    // allows, and a picture whose texture went with an old GL context is
    // made again.
    void paint() override;
    ~DataImage() override;
    // Whether the picture waits, for the decoding budget or for room.
    bool waiting() const { return !wait_bytes_.empty(); }
    // Whether it waits for room among the pictures of markup.
    bool waits_for_room() const { return waiting() && !reserved_; }

    // Bytes the pictures widgets show take, and those the pictures waiting
    // for the decoding budget keep for their decode.
    static int64_t bytes_alive();
    // What a w x h picture of `length` encoded bytes is charged while it
    // lives, and while it is decoded (for this screen).
    static int64_t bytes_held_for(int w, int h, int length);
    static int64_t bytes_decoding_for(int w, int h, int length);
    // Pictures decoded since start (a picture shown again from the cache is
    // not decoded again).
    static int64_t decodes();
    // Times a picture was put off for the decoding budget since start.
    static int64_t waits();
    // Pictures the cache keeps that no image shows, and their charge.
    static int cached_unused();
    static int64_t cached_unused_bytes();
    // Sets every source's decoding budget to `us` microseconds of decoding,
    // earning from now, and that of sources found later (tests); all
    // sources together get at least their carry. It may be set past
    // DATA_IMAGE_DECODE_CARRY_US: the default, a minute, lets a test's
    // pages decode whole at once; DATA_IMAGE_DECODE_CARRY_US is the budget
    // a source starts with in a run.
    static void budget_refill(int64_t us = DATA_IMAGE_DECODE_TEST_US);
    // Forgets the pictures no image shows (tests, and a caller that wants
    // their memory back).
    static void cache_clear();

private:
    std::shared_ptr<DataPicture> pic_;
    std::shared_ptr<DataDecodeBudget> budget_;  // of the source it was built for
    PictureBytes wait_bytes_;  // the encoded picture while it waits
    size_t hash_ = 0;          // of the encoded bytes
    int pw_ = 0, ph_ = 0;      // the size the header gives
    bool reserved_ = false;    // its decode counted while it waits
    bool wait_counted_ = false;  // its wait for the budget counted
    bool planned_ = false;       // need_ read from the bytes
    PictureCheck plan_ = PICTURE_OK;
    PictureNeed need_;           // what its decode takes
    int64_t want_floor_ = 0;     // room it waits for after its decoder found too little

    enum Got { GOT_SHOWN, GOT_WAITING, GOT_NO_ROOM, GOT_REFUSED };
    Got _get(unsigned char const* bytes, int length);
    Got _wait_for_room(unsigned char const* bytes, int length);
    void _show(std::shared_ptr<DataPicture> const& p);
    void _drop();
};
