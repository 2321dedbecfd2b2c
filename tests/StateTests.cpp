/*
 * Checks how the processor saves its state to a memory block and loads it back, from a plain round
 * trip to damaged and hostile input. A typical test sets parameters to values unlike their
 * defaults, builds or corrupts a block, hands it to setStateInformation and reads the live
 * parameter values to see whether the block took effect. Blocks come from a real save, from a
 * serialised tree, or byte by byte from a lambda when the framework would not write such bytes
 * itself. StateBlockCheck gives the expected verdict on a block, and some tests consult it before
 * the framework's reader gets untrusted bytes.
 */
#include "AirfadeAudioProcessor.h"
#include "StateBlockCheck.h"

#include <gtest/gtest.h>

namespace
{
// The order here fixes the meaning of every value array below: index 0 is temperature, 1 humidity,
// 2 distance and 3 pressure. Tests use these indexes as literals, such as [2] for the distance, so
// reordering the names would silently make them test something else.
const char* const parameterIds[] = { "temperature", "humidity", "distance", "pressure" };

// Reads the atomics that hold the current values in real units, not the tree, so a change shows up
// here without waiting for the tree to be updated.
std::array<float, 4> valuesOf (AirfadeAudioProcessor& processor)
{
    std::array<float, 4> values {};

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = processor.apvts.getRawParameterValue (parameterIds[i])->load();

    return values;
}

void setValues (AirfadeAudioProcessor& processor, std::array<float, 4> values)
{
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto* parameter = processor.apvts.getParameter (parameterIds[i]);
        // The setter takes a normalised value, so the real one is converted first. Values passed
        // in should be legal for the parameter's range, otherwise they will not read back as
        // given.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (values[i]));
    }
}

juce::MemoryBlock saveState (AirfadeAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

juce::MemoryBlock serialise (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    // The second argument is the append flag: false makes the stream write from the start of the
    // block.
    juce::MemoryOutputStream stream (block, false);
    tree.writeToStream (stream);
    // The stream grows its block in larger steps than the data needs, and flushing trims the block
    // to the bytes written. The return value may be made before the stream is destroyed, so
    // without this the caller could get trailing bytes that break the comparisons of size and
    // content.
    stream.flush();
    return block;
}

// The parameter tree copies live values into its "PARAM" nodes on a timer; tests
// that read the tree after changing parameters ask for that copy directly.
void flushParameterTree (AirfadeAudioProcessor& processor)
{
    // Called for its side effect; the returned copy of the tree is dropped.
    processor.apvts.copyState();
}
} // namespace

TEST (State, FreshSaveHoldsTheFourParametersAtTheirDefaults)
{
    AirfadeAudioProcessor processor;
    const auto block = saveState (processor);
    const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());

    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "parameters");
    EXPECT_EQ (tree.getNumProperties(), 0);
    ASSERT_EQ (tree.getNumChildren(), 4);

    const std::map<juce::String, double> defaults { { "temperature", 20.0 }, { "humidity", 50.0 }, { "distance", 1.0 }, { "pressure", 1.0 } };
    // Guards against duplicates. Four nodes with one id repeated would pass the child count and
    // the default checks, but would leave three entries here.
    std::set<juce::String> seen;

    for (const auto& child : tree)
    {
        EXPECT_EQ (child.getType().toString(), "PARAM");
        const auto id = child.getProperty ("id").toString();
        // This has to stop the test rather than just record a failure, because defaults.at() below
        // throws for an id that is not in the map.
        ASSERT_EQ (defaults.count (id), 1u) << id;
        EXPECT_DOUBLE_EQ ((double) child.getProperty ("value"), defaults.at (id));
        seen.insert (id);
    }

    EXPECT_EQ (seen.size(), 4u);
}

TEST (State, RoundTripIntoANewInstance)
{
    AirfadeAudioProcessor source;
    // None of these is a default, so a load that does nothing cannot pass. 420.7 has no exact
    // binary form, which also tests that no precision is lost on the way.
    setValues (source, { -12.5f, 83.25f, 420.7f, 1.75f });
    flushParameterTree (source);
    const auto block = saveState (source);

    AirfadeAudioProcessor destination;
    destination.setStateInformation (block.getData(), (int) block.getSize());

    const auto restored = valuesOf (destination);
    EXPECT_FLOAT_EQ (restored[0], -12.5f);
    EXPECT_FLOAT_EQ (restored[1], 83.25f);
    EXPECT_FLOAT_EQ (restored[2], 420.7f);
    EXPECT_FLOAT_EQ (restored[3], 1.75f);

    // Blocks compare byte by byte, so the order of nodes and properties has to survive the round
    // trip along with the values.
    EXPECT_EQ (saveState (destination), block) << "a new save must give the same tree";
}

TEST (State, SavingAppendsToWhatTheBlockAlreadyHolds)
{
    AirfadeAudioProcessor processor;
    const auto plain = saveState (processor);

    const char prefix[] = "host bytes";
    // The array's terminating zero is part of the prefix, which makes 11 bytes for ten characters.
    // The saved tree must therefore start at offset 11.
    juce::MemoryBlock block (prefix, sizeof (prefix));
    processor.getStateInformation (block);

    ASSERT_EQ (block.getSize(), sizeof (prefix) + plain.getSize());
    EXPECT_EQ (std::memcmp (block.getData(), prefix, sizeof (prefix)), 0);
    EXPECT_EQ (std::memcmp (static_cast<const char*> (block.getData()) + sizeof (prefix), plain.getData(), plain.getSize()), 0);
}

TEST (State, EmptyAndZeroLeadingBlocksAreIgnored)
{
    AirfadeAudioProcessor processor;
    setValues (processor, { 5.0f, 10.0f, 20.0f, 0.75f });
    const auto before = valuesOf (processor);
    // A ValueTree is a handle to shared data. Without a deep copy, this one would follow any
    // change made in place, and the comparison at the end would compare the tree with itself.
    const auto treeBefore = processor.apvts.state.createCopy();

    // The first byte ends the type name before it has begun, so the reader finds no tree whatever
    // comes after it.
    const char zeroLeading[] = { 0, 'p', 'a', 'r', 'a', 'm', 0, 0, 0 };
    processor.setStateInformation (nullptr, 0);
    // The pointer is good but the size is zero; the last call below does the same with a negative
    // size, which would become a huge count if cast to an unsigned type unchecked.
    processor.setStateInformation (zeroLeading, 0);
    processor.setStateInformation (zeroLeading, (int) sizeof (zeroLeading));
    processor.setStateInformation (zeroLeading, -5);

    EXPECT_EQ (valuesOf (processor), before);
    EXPECT_TRUE (processor.apvts.state.isEquivalentTo (treeBefore));
}

TEST (State, AValidTreeWithAnotherRootTypeIsApplied)
{
    AirfadeAudioProcessor processor;

    // Loading goes by the PARAM nodes and does not insist on the root type that a normal save has.
    // The foreign type then stays on the live tree and goes into the next save.
    juce::ValueTree tree ("SomethingElse");
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "distance" }, { "value", 250.0 } }), nullptr);
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "humidity" }, { "value", 12.0 } }), nullptr);
    const auto block = serialise (tree);

    processor.setStateInformation (block.getData(), (int) block.getSize());

    const auto values = valuesOf (processor);
    EXPECT_FLOAT_EQ (values[1], 12.0f);
    EXPECT_FLOAT_EQ (values[2], 250.0f);
    EXPECT_EQ (processor.apvts.state.getType().toString(), "SomethingElse");

    const auto saved = saveState (processor);
    EXPECT_EQ (juce::ValueTree::readFromData (saved.getData(), saved.getSize()).getType().toString(), "SomethingElse");
}

namespace
{
// Writes JUCE's compressed integer: a size byte, then the value's little-endian bytes.
void writeCount (juce::MemoryOutputStream& stream, int value)
{
    // Zero takes the single byte 00, 5 becomes 01 05, and 0x7fffffff becomes 04 ff ff ff 7f. A
    // count of two billion thus costs five bytes in a crafted block.
    stream.writeCompressedInt (value);
}

// Lets a lambda write raw bytes, including counts that do not match the data behind them. The
// inner scope destroys the stream before the return, and that trims the block to the bytes
// written.
juce::MemoryBlock craft (const std::function<void (juce::MemoryOutputStream&)>& write)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream stream (block, false);
        write (stream);
    }
    return block;
}
} // namespace

TEST (State, BlocksDeclaringImpossibleSizesAreRefusedWithoutChange)
{
    // Each of these makes the framework's reader loop for billions of steps,
    // allocate gigabytes or recurse until the stack runs out.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "two billion properties", craft ([] (auto& s)
                                           { s.writeString ("parameters"); writeCount (s, 0x7fffffff); }) },
        { "two billion children", craft ([] (auto& s)
                                         { s.writeString ("parameters"); writeCount (s, 0); writeCount (s, 0x7fffffff); }) },
        { "a two gigabyte binary value", craft ([] (auto& s)
                                                {
                                                   s.writeString ("parameters");
                                                   writeCount (s, 1);
                                                   s.writeString ("blob");
                                                   // The size covers the type byte as well as the data.
                                                   // The whole block is just 24 bytes: 11 for the type
                                                   // name, 2 for the property count, 5 for the name, 5
                                                   // for this size and 1 for the type byte.
                                                   writeCount (s, 0x7fffffff);
                                                   s.writeByte (8); }) },
        { "an array of two billion values", craft ([] (auto& s)
                                                   {
                                                      s.writeString ("parameters");
                                                      writeCount (s, 1);
                                                      s.writeString ("list");
                                                      writeCount (s, 5);
                                                      s.writeByte (7);
                                                      writeCount (s, 0x7fffffff); }) },
        { "children nested a hundred thousand deep", craft ([] (auto& s)
                                                            {
                                                               // One level takes five bytes: two for the name with
                                                               // its zero, one for no properties and two for one
                                                               // child. The block is 500,000 bytes long, and its
                                                               // last level announces a child that never comes.
                                                               for (int i = 0; i < 100000; ++i)
                                                               {
                                                                   s.writeString ("n");
                                                                   writeCount (s, 0);
                                                                   writeCount (s, 1);
                                                               } }) },
    };

    AirfadeAudioProcessor processor;
    // These differ from the defaults, so a refused block that reset the parameters would be
    // noticed as well as one that changed them.
    setValues (processor, { 1.0f, 2.0f, 3.0f, 1.5f });
    const auto before = valuesOf (processor);

    // One processor takes all the blocks in turn, so they must leave it unchanged together as well
    // as singly.
    for (const auto& [description, block] : cases)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (valuesOf (processor), before) << description;
    }
}

TEST (State, AMalformedNameReadBeforeDoesNotRespellTheSavedState)
{
    // The VST3 wrapper reads its own part of a project (the bypass switch) with the
    // framework's tree reader before the plug-in sees anything. A malformed name there,
    // "\xe7", decodes to U+0007; it must not become the spelling that the identifier
    // U+0007 is written with from then on, or a state holding that name would save
    // bytes that no longer read back.
    const auto privatePart = craft ([] (auto& s)
                                    {
                                        s.writeString ("JUCEPrivateData");
                                        writeCount (s, 1);
                                        s.write ("\xe7", 2); // the name and its terminating zero
                                        writeCount (s, 1);
                                        s.writeByte (2); // true
                                        writeCount (s, 0); });
    // The result is dropped. The call matters for the name it leaves in the pool of identifier
    // strings shared by the whole process, so it has to come before the state below is loaded.
    juce::ValueTree::readFromData (privatePart.getData(), privatePart.getSize());

    const auto state = craft ([] (auto& s)
                              {
                                  s.writeString ("parameters");
                                  writeCount (s, 1);
                                  s.write ("\x07", 2);
                                  // The size counts the type byte and the four bytes of the int.
                                  // The boolean above needs a size of 1, as its type byte is the
                                  // whole value.
                                  writeCount (s, 5);
                                  s.writeByte (1); // int
                                  s.writeInt (1);
                                  writeCount (s, 0); });

    AirfadeAudioProcessor processor;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    const auto saved = saveState (processor);

    EXPECT_TRUE (StateBlockCheck::isSafeToRead (saved.getData(), saved.getSize()))
        << "the name was saved with the malformed spelling" << juce::String::toHexString (saved.getData(), (int) saved.getSize());
}

TEST (State, APropertySetTwiceKeepsTheLaterValueEvenWhenBothAreEmptyBinaryBlocks)
{
    // The reader compares a repeated property's value with the one already set; the
    // framework compared two empty binary blocks by handing a null pointer to memcmp,
    // undefined behaviour that the sanitizers stop on (found by the fuzzer).
    struct Case
    {
        const char* description;
        // Written to the block in this order under the same property name; the second is the value
        // expected to remain.
        juce::MemoryBlock first, second;
    };

    const juce::MemoryBlock empty, abc ("abc", 3), xyz ("xyz", 3);
    const Case cases[] = {
        { "empty, then empty", empty, empty },
        { "empty, then three bytes", empty, abc },
        { "three bytes, then empty", abc, empty },
        { "three bytes, then three others", abc, xyz },
    };

    // A child is stored in exactly the form of a tree standing alone, so these bytes can be put
    // straight after a child count of 1.
    const auto parameter = serialise (juce::ValueTree ("PARAM", { { "id", "distance" }, { "value", 250.0 } }));

    for (const auto& c : cases)
    {
        const auto block = craft ([&] (auto& s)
                                  {
                                      s.writeString ("parameters");
                                      // The count is of stored entries, not of distinct names: two
                                      // are read, and the resulting tree has one property.
                                      writeCount (s, 2);

                                      for (const auto* value : { &c.first, &c.second })
                                      {
                                          s.writeString ("note");
                                          // One more than the data, for the type byte: 4 for "abc"
                                          // and 1 for the empty block. The block's bytes are then
                                          // written raw, with no length of their own.
                                          writeCount (s, (int) value->getSize() + 1);
                                          s.writeByte (8); // binary
                                          s << *value;
                                      }

                                      writeCount (s, 1);
                                      s << parameter; });
        const auto tree = juce::ValueTree::readFromData (block.getData(), block.getSize());
        ASSERT_TRUE (tree.isValid()) << c.description;
        EXPECT_EQ (tree.getNumProperties(), 1) << c.description;

        // Points into the value held by the tree, so it is valid while the tree keeps that
        // property. It is null if the value is not binary, which is a different result from an
        // empty block.
        const auto* note = tree.getProperty ("note").getBinaryData();
        ASSERT_NE (note, nullptr) << c.description;
        EXPECT_EQ (*note, c.second) << c.description;

        AirfadeAudioProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        // The node follows the repeated property in the block, so reading 250 instead of the
        // default 1 shows that the reader kept its place.
        EXPECT_FLOAT_EQ (valuesOf (processor)[2], 250.0f) << c.description;

        const auto saved = saveState (processor);
        // The check comes first so that, if it fails, the short circuit keeps the bytes from the
        // framework's reader.
        EXPECT_TRUE (StateBlockCheck::isSafeToRead (saved.getData(), saved.getSize())
                     && juce::ValueTree::readFromData (saved.getData(), saved.getSize()).isValid())
            << c.description;
    }
}

TEST (State, EmptyMemoryBlocksAreCopiedAndFilledWithoutTouchingMemory)
{
    // An empty block holds a null pointer; copying or filling one handed it to
    // memcpy or memset for no bytes, undefined behaviour that the sanitizers stop
    // on, as with the comparison above.
    const juce::MemoryBlock empty, abc ("abc", 3);

    juce::MemoryBlock target;
    // Three kinds of assignment are covered: empty onto empty here, then bytes onto empty, then
    // empty onto a block that holds bytes and has to give them up.
    target = empty;
    EXPECT_EQ (target.getSize(), 0u);

    target = abc;
    EXPECT_EQ (target, abc);

    target = empty;
    EXPECT_EQ (target.getSize(), 0u);
    EXPECT_EQ (target, empty);

    target.fillWith (0x55);
    EXPECT_EQ (target.getSize(), 0u);

    // The counterpart with content: 0x55 is the letter U, so three bytes become "UUU".
    juce::MemoryBlock filled (abc);
    filled.fillWith (0x55);
    EXPECT_EQ (filled, juce::MemoryBlock ("UUU", 3));
}

TEST (State, CorruptAndTruncatedBlocksChangeNothingUnlessTheyReadAsATree)
{
    AirfadeAudioProcessor reference;
    setValues (reference, { -33.0f, 66.0f, 99.9f, 1.25f });
    flushParameterTree (reference);
    const auto valid = saveState (reference);

    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;

    // Stops one byte short of the full length, since the complete block is a valid state.
    for (size_t length = 1; length < valid.getSize(); ++length)
        cases.emplace_back ("truncated to " + juce::String ((int) length), juce::MemoryBlock (valid.getData(), length));

    // The fixed seed gives the same cases on every run, so a number in a failure message can be
    // reproduced. Adding or removing a draw changes all the cases after it.
    juce::Random random (42);

    for (int i = 0; i < 300; ++i)
    {
        // The end of the range is exclusive, so the sizes run from 1 to 399 and the block is never
        // empty.
        juce::MemoryBlock noise ((size_t) random.nextInt ({ 1, 400 }));
        random.fillBitsRandomly (noise.getData(), noise.getSize());
        cases.emplace_back ("random bytes #" + juce::String (i), noise);

        juce::MemoryBlock flipped (valid);
        // Two flips may hit the same bit and cancel out, and a flip in a value can leave a
        // readable tree. These cases are therefore not assumed to be invalid; the loop below
        // decides for each one.
        for (int flips = 0; flips < 4; ++flips)
            static_cast<juce::uint8*> (flipped.getData())[random.nextInt ((int) flipped.getSize())] ^= (juce::uint8) (1 << random.nextInt (8));
        cases.emplace_back ("bit flips #" + juce::String (i), flipped);
    }

    for (const auto& [description, block] : cases)
    {
        // A new processor for each case, because a damaged block that still reads as a tree may
        // change the parameters and would spoil the starting values of the next case.
        AirfadeAudioProcessor processor;
        setValues (processor, { 7.0f, 8.0f, 9.0f, 1.1f });
        const auto before = valuesOf (processor);

        processor.setStateInformation (block.getData(), (int) block.getSize());

        // Blocks with impossible sizes are not handed to the framework's reader here
        // either: they are the ones that make it loop or allocate without bound.
        const auto readsAsTree = StateBlockCheck::isSafeToRead (block.getData(), block.getSize())
                                 && juce::ValueTree::readFromData (block.getData(), block.getSize()).isValid();

        // Nothing is said about the exact values when the block does read as a tree, since damaged
        // bytes may spell other legitimate values. What holds for every case is that the values
        // stay finite and that saving still works.
        if (! readsAsTree)
        {
            EXPECT_EQ (valuesOf (processor), before) << description;
        }

        for (auto value : valuesOf (processor))
            EXPECT_TRUE (std::isfinite (value)) << description;

        const auto saved = saveState (processor);
        EXPECT_GT (saved.getSize(), 0u) << description;
    }
}

TEST (State, NonFiniteValuesKeepTheParameterWhereItIs)
{
    AirfadeAudioProcessor processor;
    setValues (processor, { 10.0f, 20.0f, 30.0f, 1.5f });

    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();

    juce::ValueTree tree ("parameters");
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "temperature" }, { "value", nan } }), nullptr);
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "humidity" }, { "value", infinity } }), nullptr);
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "distance" }, { "value", -infinity } }), nullptr);
    // The one finite value comes last and differs from the 1.5 set above. Reading 1.8 shows that
    // the bad nodes are skipped one by one and the rest of the tree is still applied.
    tree.appendChild (juce::ValueTree ("PARAM", { { "id", "pressure" }, { "value", 1.8 } }), nullptr);
    const auto block = serialise (tree);

    processor.setStateInformation (block.getData(), (int) block.getSize());

    const auto values = valuesOf (processor);
    EXPECT_FLOAT_EQ (values[0], 10.0f);
    EXPECT_FLOAT_EQ (values[1], 20.0f);
    EXPECT_FLOAT_EQ (values[2], 30.0f);
    EXPECT_FLOAT_EQ (values[3], 1.8f);
}

namespace
{
/** A tree nested levels deep (the root counts), or a value holding arrays nested levels deep. */
juce::ValueTree nestedTree (int levels)
{
    juce::ValueTree tree ("n");

    // Built from the innermost node outwards, wrapping the finished tree in a new parent. With
    // levels at 3 the loop runs twice and gives n inside n inside n; with 1 it does not run and
    // the single node is returned.
    for (int level = 1; level < levels; ++level)
    {
        juce::ValueTree parent ("n");
        parent.appendChild (tree, nullptr);
        tree = parent;
    }

    return tree;
}

// The number in the middle counts as a level, so 3 gives an array holding an array holding 1, and
// 256 gives 255 arrays around the number.
juce::var nestedArrays (int levels)
{
    juce::var value (1);

    for (int level = 1; level < levels; ++level)
        value = juce::Array<juce::var> { value };

    return value;
}
} // namespace

TEST (State, NestingAsDeepAsTheReaderReadsIsAcceptedAndDeeperIsRefused)
{
    // The depth the framework's reader reads, as scripts/patches/juce-8.0.6.patch sets it.
    constexpr int limit = 256;
    // Ties the checker's constant to the reader's depth. If one moved alone, the checker would
    // refuse states that can be read or accept ones that cannot.
    EXPECT_EQ (StateBlockCheck::maximumDepth, limit);

    struct Case
    {
        const char* what;
        juce::ValueTree extra;
        bool accepted;
    };

    // The state's root is itself a level, so 255 nested nodes below it reach 256 and 256 nodes
    // reach 257. Values are counted separately from the nodes around them: the arrays may use all
    // 256 levels although their node is already at level 2.
    const Case cases[] = {
        { "children at the limit", nestedTree (limit - 1), true },
        { "children one level deeper", nestedTree (limit), false },
        { "arrays at the limit", juce::ValueTree ("Extra", { { "list", nestedArrays (limit) } }), true },
        { "arrays one level deeper", juce::ValueTree ("Extra", { { "list", nestedArrays (limit + 1) } }), false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);

        // A state that sets the distance, with the nested part beside its parameters.
        juce::ValueTree state ("parameters");
        state.appendChild (juce::ValueTree ("PARAM", { { "id", "distance" }, { "value", 321.0 } }), nullptr);
        // A node can have just one parent, so a copy is attached and the tree in the table stays
        // free.
        state.appendChild (testCase.extra.createCopy(), nullptr);
        const auto block = serialise (state);

        EXPECT_EQ (StateBlockCheck::isSafeToRead (block.getData(), block.getSize()), testCase.accepted);

        // The framework's reader reads exactly the accepted ones back whole.
        const auto read = juce::ValueTree::readFromData (block.getData(), block.getSize());
        EXPECT_EQ (read.isEquivalentTo (state), testCase.accepted);

        AirfadeAudioProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        // The distance node comes before the nested part, so a partial load would show 321.
        // Reading the default 1 shows that a refused block is dropped as a whole.
        EXPECT_FLOAT_EQ (valuesOf (processor)[2], testCase.accepted ? 321.0f : 1.0f);
    }
}

TEST (State, TextsThatJuceWritesFromUtf16WithALoneSurrogateAreAcceptedAndReadBackEqual)
{
    // Every surrogate with what may follow it: nothing, a character, another
    // surrogate of either kind, and units from 0xdc00 up that the framework's UTF-16
    // decoder combines with the surrogate before them.
    const juce::uint16 followers[] = { 0, 'a', 0x7ff, 0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xe000, 0xfffd, 0xffff };
    std::vector<std::vector<juce::uint16>> texts;

    // The step of 0x7f picks 17 units from 0xd800 to 0xdff0, nine high surrogates and eight low
    // ones. With the 11 followers that makes 187 texts. The step passes over 0xdfff, which is
    // added by hand below.
    for (juce::uint32 unit = 0xd800; unit <= 0xdfff; unit += 0x7f)
        for (const auto follower : followers)
            texts.push_back ({ 'x', (juce::uint16) unit, follower, 'y' });

    texts.push_back ({ 0xdfff });
    texts.push_back ({ 0xd800, 0xd800, 0xdc00 }); // a lone high surrogate, then a pair
    texts.push_back ({ 0xdc00, 0xdc00, 0xdc00 });

    for (auto units : texts)
    {
        // The string constructor reads up to a zero unit, so one has to be there. Where the
        // follower is itself 0, the text ends at the surrogate and the 'y' is not read.
        units.push_back (0);
        const juce::String text (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (units.data())));
        SCOPED_TRACE (juce::String::toHexString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()).toStdString());

        // As a type, a property name and a text value of the plug-in's state.
        juce::ValueTree state ("parameters");
        state.appendChild (juce::ValueTree ("PARAM", { { "id", "distance" }, { "value", 77.0 } }), nullptr);
        // Puts the same text in all three places where the format stores a string, so a difference
        // in how the checker treats names and values would show.
        state.appendChild (juce::ValueTree (text, { { juce::Identifier (text), text } }), nullptr);
        const auto block = serialise (state);

        ASSERT_TRUE (StateBlockCheck::isSafeToRead (block.getData(), block.getSize()));

        const auto read = juce::ValueTree::readFromData (block.getData(), block.getSize());
        ASSERT_TRUE (read.isEquivalentTo (state));
        // Comparing bytes is stricter than comparing trees: it shows that decoding and encoding
        // again settles on one spelling, so repeated saves do not drift.
        EXPECT_EQ (serialise (read), block) << "read back, it saves the same bytes";

        AirfadeAudioProcessor processor;
        processor.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_FLOAT_EQ (valuesOf (processor)[2], 77.0f);
    }
}

TEST (State, SpellingsJuceNeverWritesStayRefused)
{
    const char* const spellings[] = {
        "\xed\xa0\x80\xed\xb0\x80", // a surrogate pair, as two three-byte forms
        "\xed\xb0\x80\xee\x80\x80", // a lone surrogate before U+E000, which would have combined
        "\xed\xa0\x80\xf4\x90\x80\x80", // a surrogate before a code point above U+10FFFF
        "\xf8\x90\x80\x80", // above what any two units can give
        "\xf9\x80\x80\x80",
        "\xfc\x80\x80\x80\x80\x80",
        "\xf0\x8f\xbf\xbf", // overlong forms
        "\xe0\x9f\xbf",
        "\xc1\xbf",
        "\xed\xa0", // cut short
        "\x80",
    };

    for (const auto* spelling : spellings)
    {
        // The length is found by looking for the first zero, so a spelling containing a zero byte
        // would be cut off there.
        const auto bytes = std::string (spelling);
        SCOPED_TRACE (juce::String::toHexString (bytes.data(), (int) bytes.size()).toStdString());

        const auto asText = craft ([&bytes] (auto& s)
                                   {
                                       s.writeString ("parameters");
                                       writeCount (s, 1);
                                       s.writeString ("note");
                                       // Two more than the text: the type byte and the terminating
                                       // zero. The two bytes c1 bf give a size of 4.
                                       writeCount (s, (int) bytes.size() + 2);
                                       s.writeByte (5); // text
                                       // Written raw so that the malformed bytes reach the block
                                       // as they are. The extra byte is the zero that std::string
                                       // keeps after its characters.
                                       s.write (bytes.data(), bytes.size() + 1);
                                       writeCount (s, 0); });
        const auto asName = craft ([&bytes] (auto& s)
                                   {
                                       s.writeString ("parameters");
                                       writeCount (s, 1);
                                       s.write (bytes.data(), bytes.size() + 1);
                                       writeCount (s, 5);
                                       s.writeByte (1); // int
                                       s.writeInt (1);
                                       writeCount (s, 0); });

        EXPECT_FALSE (StateBlockCheck::isSafeToRead (asText.getData(), asText.getSize()));
        EXPECT_FALSE (StateBlockCheck::isSafeToRead (asName.getData(), asName.getSize()));
    }
}

TEST (State, ANonFiniteNumberAsAParameterIdMatchesNoParameter)
{
    // The id is read as text: the framework turned a NaN into text through a cast to
    // int, undefined behaviour that the sanitizers stop on (found by the fuzzer). The
    // state loads as it would without that node.
    juce::ValueTree withoutIt ("parameters");
    withoutIt.appendChild (juce::ValueTree ("PARAM", { { "id", "distance" }, { "value", 250.0 } }), nullptr);
    const auto reference = serialise (withoutIt);

    const double ids[] = { std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity() };

    for (const auto id : ids)
    {
        auto tree = withoutIt.createCopy();
        // Placed first, so the distance node comes after it and is reached only if loading carries
        // on. Its value of 5 matches none of the starting values, so it would show if it landed on
        // a parameter.
        tree.addChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", 5.0 } }), 0, nullptr);
        const auto block = serialise (tree);

        AirfadeAudioProcessor processor, expected;
        setValues (processor, { 10.0f, 20.0f, 30.0f, 1.5f });
        // Both processors start from the same values, so the comparison needs no assumption about
        // what loading does to parameters that the tree does not mention.
        setValues (expected, { 10.0f, 20.0f, 30.0f, 1.5f });

        processor.setStateInformation (block.getData(), (int) block.getSize());
        expected.setStateInformation (reference.getData(), (int) reference.getSize());

        EXPECT_EQ (valuesOf (processor), valuesOf (expected)) << id;
        EXPECT_FLOAT_EQ (valuesOf (processor)[2], 250.0f) << id;
    }
}
