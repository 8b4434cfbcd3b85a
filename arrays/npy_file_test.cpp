/*
 * Checks the .npy encoder and decoder, both against each other and against files put together by
 * hand. The first two tests look at the bytes that encode writes, and the round trip sends
 * encode's output through decode. The last two feed decode hand-made files, so a mistake that
 * encode and decode shared would still show. Most of those files come from npyFile, and decodeText
 * hands each file to decode. Every test builds its own arrays, so none depends on the order in
 * which they run.
 */
#include "arrays/npy_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A .npy file from its parts: version, header text (padded and ended here
// as numpy does, unless `raw`), and the data bytes.
std::string npyFile(int major, const std::string& dict, const std::string& data) {
  // The dict used most below is 57 characters long. In version 1 the fixed part takes 10 bytes,
  // and 10 + 57 + 1 for the line end is 68, so spaces fill the header to 118 bytes and the data
  // starts at byte 128.
  std::string header = dict;
  const std::size_t fixed = 6 + 2 + (major == 1 ? 2 : 4);
  while ((fixed + header.size() + 1) % 64 != 0) header += ' ';
  // The loop above counted this byte already (the + 1), so adding it lands exactly on the multiple
  // of 64.
  header += '\n';
  // The explicit length leaves out the literal's closing zero byte.
  std::string f("\x93NUMPY", 6);
  f += static_cast<char>(major);
  f += '\0';
  // The announced length covers the padding and the line end, as the format demands. It goes out
  // low byte first: 118 becomes 76 00 in hexadecimal.
  const std::size_t n = header.size();
  f += static_cast<char>(n & 0xff);
  f += static_cast<char>(n >> 8 & 0xff);
  // Every version but 1 gets the four-byte length, including the version 4 file that the refusal
  // test makes. That file is refused for its version number.
  if (major != 1) {
    f += static_cast<char>(n >> 16 & 0xff);
    f += static_cast<char>(n >> 24 & 0xff);
  }
  return f + header + data;
}

// Passes the string's own size, so zero bytes inside the file do not end it early. The cast is
// needed because std::string holds char while decode reads unsigned char.
std::string decodeText(const std::string& file, npy::Array& a) {
  return npy::decode(reinterpret_cast<const unsigned char*>(file.data()), file.size(), a);
}

// Unpacks the elements in C order for comparison with a plain list. An element that is no whole
// number fails the calling test with its index but does not stop the loop. An empty array gives an
// empty list.
std::vector<std::int64_t> wholes(const npy::Array& a) {
  std::vector<std::int64_t> v(a.count());
  for (std::size_t i = 0; i < v.size(); ++i) EXPECT_TRUE(a.whole(i, v[i])) << i;
  return v;
}

TEST(Npy, EncodedFileHasNumpysHeaderAndDataAtAMultipleOf64) {
  npy::Array a = npy::zeros('i', 4, {2, 3});
  // Stores -2 to 3, so the first element is negative and its sign bytes can be checked below.
  for (std::size_t i = 0; i < 6; ++i) npy::setWhole(a, i, static_cast<std::int64_t>(i) - 2);
  const std::string f = npy::encode(a);
  // The header fills 128 bytes and six elements of 4 bytes make 24. A wrong size ends the test
  // here, before the fixed offsets below are used.
  ASSERT_EQ(f.size(), 128u + 24u);
  EXPECT_EQ(f.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  // Skips the magic (6), the version (2) and the header length (2). Position 0 means that the dict
  // starts right there.
  EXPECT_EQ(f.substr(10).find("{'descr': '<i4', 'fortran_order': False, 'shape': (2, 3), }"), 0u);
  EXPECT_EQ(f[127], '\n');
  EXPECT_EQ(f.substr(128, 4), std::string("\xfe\xff\xff\xff", 4));  // -2, little-endian
}

// In Python (5) is just the number 5; only (5,) is a tuple, which the shape has to be.
TEST(Npy, OneDimensionalShapeIsWrittenWithPythonsTrailingComma) {
  const std::string f = npy::encode(npy::zeros('u', 1, {5}));
  EXPECT_NE(f.find("'shape': (5,)"), std::string::npos);
  npy::Array back;
  ASSERT_EQ(decodeText(f, back), "");
  EXPECT_EQ(back.shape, (std::vector<std::size_t>{5}));
}

// Every kind the reader takes, written by our encoder and read back: the
// values, the kind and the shape survive.
TEST(Npy, EveryKindRoundTrips) {
  struct Case {
    char kind;
    int size;
    std::vector<std::int64_t> values;
  };
  // Up to four bytes the rows hold the smallest and largest value of their type. The eight-byte
  // rows use 9000000000, which does not fit 32 bits, so losing the upper half of an element would
  // show.
  const Case cases[] = {
      {'b', 1, {0, 1, 1, 0}},
      {'u', 1, {0, 255, 7, 1}},
      {'i', 1, {-128, 127, 0, -1}},
      {'u', 2, {0, 65535, 300, 1}},
      {'i', 2, {-32768, 32767, 0, -1}},
      {'i', 4, {-2147483647 - 1, 2147483647, 50, 0}},
      {'u', 4, {0, 4294967295ll, 1, 2}},
      {'i', 8, {-9000000000ll, 9000000000ll, 0, 1}},
      {'u', 8, {0, 9000000000ll, 1, 2}},
  };
  for (const Case& c : cases) {
    npy::Array a = npy::zeros(c.kind, c.size, {2, 2});
    // Each case needs exactly four values, one for each element of the 2 by 2 shape.
    for (std::size_t i = 0; i < 4; ++i) npy::setWhole(a, i, c.values[i]);
    npy::Array back;
    ASSERT_EQ(decodeText(npy::encode(a), back), "") << c.kind << c.size;
    EXPECT_EQ(back.kind, c.kind);
    EXPECT_EQ(back.itemSize, c.size);
    EXPECT_EQ(wholes(back), c.values) << c.kind << c.size;
  }
  // Reals go through setReal and are compared exactly: encoding only moves bytes, so the same
  // double has to come back.
  npy::Array f = npy::zeros('f', 8, {3});
  npy::setReal(f, 0, 1.5);
  npy::setReal(f, 1, -0.25);
  npy::setReal(f, 2, 1e300);
  npy::Array back;
  ASSERT_EQ(decodeText(npy::encode(f), back), "");
  EXPECT_EQ(back.real(0), 1.5);
  EXPECT_EQ(back.real(1), -0.25);
  EXPECT_EQ(back.real(2), 1e300);
  std::int64_t w = 0;
  EXPECT_FALSE(back.whole(0, w)) << "1.5 is no whole number";
  EXPECT_FALSE(back.whole(2, w)) << "1e300 lies outside int64";
}

// The headers other writers produce: versions 2 and 3, big-endian data,
// keys in another order, double quotes, Python 2's long sizes, a scalar.
TEST(Npy, ReadsTheHeadersOtherWritersProduce) {
  // The length has to be given, since the first byte is zero and the string would otherwise end up
  // empty.
  const std::string be = std::string("\x00\x00\x00\x01\xff\xff\xff\xfe", 8);  // 1, -2 big-endian
  const std::string le = std::string("\x01\x00\x00\x00\xfe\xff\xff\xff", 8);
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::size_t> shape;
    std::vector<std::int64_t> values;
  };
  // The scalar's shape () has a count of 1, so one data byte follows its header. The shape (0, 4)
  // has a count of 0, so no data may follow.
  const Case cases[] = {
      {"version 1",
       npyFile(1, "{'descr': '<i4', 'fortran_order': False, 'shape': (2,), }", le),
       {2},
       {1, -2}},
      {"version 2",
       npyFile(2, "{'descr': '<i4', 'fortran_order': False, 'shape': (2,), }", le),
       {2},
       {1, -2}},
      {"version 3",
       npyFile(3, "{'descr': '<i4', 'fortran_order': False, 'shape': (2,), }", le),
       {2},
       {1, -2}},
      {"big-endian",
       npyFile(1, "{'descr': '>i4', 'fortran_order': False, 'shape': (1, 2), }", be),
       {1, 2},
       {1, -2}},
      {"other order, double quotes, no trailing comma",
       npyFile(1, "{\"shape\": (2,), \"fortran_order\": False, \"descr\": \"<i4\"}", le),
       {2},
       {1, -2}},
      {"Python 2 long size",
       npyFile(1, "{'descr': '<i4', 'fortran_order': False, 'shape': (2L,), }", le),
       {2},
       {1, -2}},
      {"bool as |b1",
       npyFile(1, "{'descr': '|b1', 'fortran_order': False, 'shape': (3,), }",
               std::string("\x00\x01\x01", 3)),
       {3},
       {0, 1, 1}},
      {"scalar",
       npyFile(1, "{'descr': '|u1', 'fortran_order': False, 'shape': (), }", "\x07"),
       {},
       {7}},
      {"empty",
       npyFile(1, "{'descr': '<u2', 'fortran_order': False, 'shape': (0, 4), }", ""),
       {0, 4},
       {}},
  };
  for (const Case& c : cases) {
    npy::Array a;
    ASSERT_EQ(decodeText(c.file, a), "") << c.what;
    EXPECT_EQ(a.shape, c.shape) << c.what;
    EXPECT_EQ(wholes(a), c.values) << c.what;
  }
  // Big-endian reals are swapped too.
  npy::Array r;
  // 3f f8 followed by zeros is 1.5 with the highest byte first: the exponent field 3ff stands for
  // 2^0 and the next bit adds one half.
  ASSERT_EQ(decodeText(npyFile(1, "{'descr': '>f8', 'fortran_order': False, 'shape': (1,), }",
                               std::string("\x3f\xf8\x00\x00\x00\x00\x00\x00", 8)),
                       r),
            "");
  EXPECT_EQ(r.real(0), 1.5);
}

// What the reader refuses, each with its reason.
TEST(Npy, RefusesWhatItCannotTakeWithTheReason) {
  // With the two data bytes "ab" this header makes a valid file. Most cases below change one thing
  // in it, so the reason can only come from that change.
  const std::string good = "{'descr': '<u1', 'fortran_order': False, 'shape': (2,), }";
  const std::string whole = npyFile(1, good, "ab");
  // Byte 8 is the low byte of the header length. The valid file announces 118 bytes and has 120
  // after the length field, so 255 reaches past its end.
  std::string longHeader = npyFile(1, good, "ab");
  longHeader[8] = '\xff';  // 255 + 256 * 0 bytes announced, fewer there
  struct Case {
    const char* what;
    std::string file;
    const char* reason;
  };
  // Cut to 40 bytes, the file keeps 30 of its 118 header bytes after the fixed 10. In the absurd
  // shape, 4294967296 squared is 2^64, which wraps to 0 in 64-bit arithmetic and would then agree
  // with the empty data, so decode has to notice the overflow itself.
  const Case cases[] = {
      {"no magic", "\x93NUMPX\x01\x00", "not a .npy file"},
      {"only the magic", std::string("\x93NUMPY", 6), "ends inside its version"},
      {"no header length", std::string("\x93NUMPY\x01\x00\x10", 9),
       "ends inside its header length"},
      {"version 4", npyFile(4, good, "ab"), ".npy version 4.0 is not read"},
      {"minor version", std::string("\x93NUMPY\x01\x01", 8) + whole.substr(8), "version 1.1"},
      {"header cut short", whole.substr(0, 40),
       "the header is cut short (118 bytes announced, 30 there)"},
      {"header length beyond the file", longHeader, "the header is cut short"},
      {"data cut short", npyFile(1, good, "a"),
       "the data is cut short (2 bytes for the shape, 1 there)"},
      {"bytes after the data", npyFile(1, good, "abc"), "1 bytes after the data"},
      {"Fortran order",
       npyFile(1, "{'descr': '<u1', 'fortran_order': True, 'shape': (2,), }", "ab"),
       "Fortran order"},
      {"object array", npyFile(1, "{'descr': '|O', 'fortran_order': False, 'shape': (2,), }", "ab"),
       "object arrays"},
      {"object array with size",
       npyFile(1, "{'descr': '|O8', 'fortran_order': False, 'shape': (2,), }", "ab"),
       "object arrays"},
      {"structured",
       npyFile(1, "{'descr': [('a', '<i4')], 'fortran_order': False, 'shape': (2,), }", "ab"),
       "structured arrays"},
      {"complex", npyFile(1, "{'descr': '<c8', 'fortran_order': False, 'shape': (2,), }", "ab"),
       "element type '<c8' is not read"},
      {"strings", npyFile(1, "{'descr': '<U4', 'fortran_order': False, 'shape': (2,), }", "ab"),
       "element type '<U4' is not read"},
      {"half floats", npyFile(1, "{'descr': '<f2', 'fortran_order': False, 'shape': (2,), }", "ab"),
       "element type '<f2' is not read"},
      {"two-byte bool",
       npyFile(1, "{'descr': '<b2', 'fortran_order': False, 'shape': (2,), }", "ab"),
       "element type '<b2' is not read"},
      {"no shape", npyFile(1, "{'descr': '<u1', 'fortran_order': False, }", "ab"), "no 'shape'"},
      {"no descr", npyFile(1, "{'fortran_order': False, 'shape': (2,), }", "ab"), "no 'descr'"},
      {"unknown key",
       npyFile(1, "{'descr': '<u1', 'fortran_order': False, 'shape': (2,), 'x': 1}", "ab"),
       "unknown key 'x'"},
      {"negative size",
       npyFile(1, "{'descr': '<u1', 'fortran_order': False, 'shape': (-2,), }", "ab"),
       "'shape' holds something other than sizes"},
      {"absurd shape",
       npyFile(1, "{'descr': '<u8', 'fortran_order': False, 'shape': (4294967296, 4294967296), }",
               ""),
       "more elements than any file can"},
      {"size beyond size_t",
       npyFile(1, "{'descr': '<u1', 'fortran_order': False, 'shape': (99999999999999999999999,), }",
               ""),
       "too large"},
      {"header without its line end", std::string("\x93NUMPY\x01\x00\x04\x00{}  ", 14),
       "does not end with a line end"},
      {"not a dict", npyFile(1, "['descr']", ""), "not a dict"},
      {"text after the dict", npyFile(1, good + " x", "ab"), "text after the header's dict"},
  };
  for (const Case& c : cases) {
    // Starts from a shape that none of the files announces, so a refusal that still wrote to the
    // array is noticed.
    npy::Array a = npy::zeros('u', 1, {1});
    const std::string reason = decodeText(c.file, a);
    // Looks for a part of the reason only, so the wording around it may change. A file that is
    // accepted gives "", which contains none of the texts and fails too.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    EXPECT_EQ(a.shape, (std::vector<std::size_t>{1})) << c.what << ": the array was changed";
  }
}

}  // namespace
