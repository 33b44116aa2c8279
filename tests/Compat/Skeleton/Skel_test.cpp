// The skeleton layer on a small fixture of our own: atlas and JSON reading, bone transforms at
// given times, mixing two animations, events across loops, bounds and clipping.
#include "Compat/Skeleton/Skel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Loads a small hero atlas and skeleton and compares computed poses with numbers worked out by
// hand. The reader turns JSON and atlas regions into shared data; a Skeleton holds one posed
// instance of it, and an animation state drives that instance. A pose comes from three steps in
// fixed order: advance time, apply the keys to the local bone values, compute the world
// transforms. Damaged input, events, skins, bounds and clipping are tested on the same layer, some
// of them with inline data instead of the files.
std::string ReadText(const char* name)
{
    std::ifstream in(std::string(KK_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds the whole chain anew for each test. A fatal failure in SetUp skips the test body, so the
// tests can use the pointers without checking them.
class Skel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The y direction is a global setting and one test turns it over, so it is reset before
        // and after each test, even when an assertion ended the test early.
        Skel_SetYDown(false);
        const std::string atlasText = ReadText("hero.atlas"), json = ReadText("hero.json");
        atlas.reset(SkelAtlas::FromText(atlasText.data(), atlasText.size(), ""));
        ASSERT_TRUE(atlas);
        // The reader needs the atlas because attachments are tied to their regions while the JSON
        // is read.
        SkelJsonReader reader(atlas.get());
        data.reset(reader.Read(json.data(), json.size()));
        ASSERT_TRUE(data) << reader.error;
        skeleton = std::make_unique<Skeleton>(*data);
        stateData = std::make_unique<SkelAnimStateData>(*data);
        state = std::make_unique<SkelAnimState>(stateData.get());
    }
    void TearDown() override { Skel_SetYDown(false); }

    // The result is dereferenced unchecked, so the name must be a bone of hero.json.
    SkelBone& Bone(const char* name) { return *skeleton->FindBone(name); }
    // Order matters: Apply uses the time set by Update, and the world values stay those of the old
    // pose until the last call.
    void Pose(float delta)
    {
        state->Update(delta);
        state->Apply(*skeleton);
        skeleton->UpdateWorldTransform();
    }

    // Each member is built from ones declared above it. Members are destroyed in reverse, so none
    // outlives what it was built from.
    std::unique_ptr<SkelAtlas> atlas;
    std::unique_ptr<SkelData> data;
    std::unique_ptr<Skeleton> skeleton;
    std::unique_ptr<SkelAnimStateData> stateData;
    std::unique_ptr<SkelAnimState> state;
};

TEST_F(Skel, AtlasAndDataReadAsWritten)
{
    ASSERT_EQ(atlas->pages.size(), 1u);
    EXPECT_EQ(atlas->pages[0]->name, "hero.png");
    EXPECT_EQ(atlas->pages[0]->width, 32);
    const SkelAtlasRegion* hat = atlas->FindRegion("hat");
    ASSERT_NE(hat, nullptr);
    EXPECT_EQ(hat->x, 16);
    // Left edge 16 on a page 32 pixels wide gives 0.5.
    EXPECT_FLOAT_EQ(hat->u, 0.5f);
    EXPECT_FLOAT_EQ(hat->v2, 0.25f);

    ASSERT_EQ(data->bones.size(), 4u);
    EXPECT_EQ(data->bones[2]->parent, data->bones[1]);
    ASSERT_EQ(data->slots.size(), 4u);
    EXPECT_EQ(data->slots[1]->blendMode, SKEL_BLEND_ADDITIVE);
    // Colour channels are bytes scaled to 0..1, so 128 becomes about 0.502.
    EXPECT_FLOAT_EQ(data->slots[1]->colour.a, 128.0f / 255.0f);
    // A slot that starts without an attachment has an empty name.
    EXPECT_EQ(data->slots[3]->attachmentName, "");
    ASSERT_EQ(data->skins.size(), 2u);
    EXPECT_EQ(data->defaultSkin, data->skins[0]);
    ASSERT_EQ(data->animations.size(), 2u);
    EXPECT_FLOAT_EQ(data->FindAnimation("walk")->duration, 2.0f);
    EXPECT_FLOAT_EQ(data->FindAnimation("wave")->duration, 1.0f);
}

TEST_F(Skel, DamagedDataIsRefusedWithItsReason)
{
    // The reason is matched as a fragment of the reader's error. The triangle index 65538 would
    // become 2, a valid corner, if cut to 16 bits, so it has to be tested at full width. A box
    // with vertexCount 3 needs at least six numbers and gets four. With vertexCount 1 and five
    // numbers, the list starts with a bone count and a bone index, which is why 1e10 in the first
    // or second place gives different reasons.
    const struct { const char* json; const char* reason; } cases[] = {
        {"{\"bones\": [", "Invalid skeleton JSON"},
        {"{\"slots\": []}", "Skeleton has no bones"},
        {"{\"bones\": [{\"name\": \"a\", \"parent\": \"b\"}]}", "Parent bone not found: b"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"x\"}]}", "Slot bone not found: x"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}],"
         " \"skins\": {\"default\": {\"s\": {\"nope\": {}}}}}", "Region not found in atlas: nope"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": {\"s\": 1}}", "Skeleton slots are not a list"},
        // Numbers no float or int holds: refused, never converted.
        {"{\"bones\": [{\"name\": \"a\", \"x\": NaN}]}", "Number out of range: x"},
        {"{\"bones\": [{\"name\": \"a\", \"rotation\": -Infinity}]}", "Number out of range: rotation"},
        {"{\"bones\": [{\"name\": \"a\", \"length\": 1e300}]}", "Number out of range: length"},
        {"{\"bones\": [{\"name\": \"a\"}], \"events\": {\"e\": {\"int\": 2147483648}}}", "int out of range"},
        {"{\"bones\": [{\"name\": \"a\"}], \"events\": {\"e\": {\"int\": NaN}}}", "int out of range"},
        {"{\"bones\": [{\"name\": \"a\"}], \"events\": {\"e\": {}}, \"animations\": {\"w\": {\"events\": "
         "[{\"name\": \"e\", \"int\": -3e9}]}}}", "int out of range"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": {\"default\": "
         "{\"s\": {\"cape\": {\"type\": \"mesh\", \"uvs\": [0, 0, 1, 0, 1, 1], \"triangles\": [0, 1, 65538], "
         "\"vertices\": [0, 0, 1, 0, 1, 1]}}}}}", "Mesh triangle index of cape out of range"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": {\"default\": "
         "{\"s\": {\"cape\": {\"type\": \"mesh\", \"uvs\": [0, 0, 1, 0, 1, 1], \"triangles\": [0, 1, -1], "
         "\"vertices\": [0, 0, 1, 0, 1, 1]}}}}}", "Mesh triangle index of cape out of range"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": {\"default\": "
         "{\"s\": {\"box\": {\"type\": \"boundingbox\", \"vertexCount\": 2147483648, \"vertices\": [0, 0]}}}}}",
         "Vertex count of box out of range"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": {\"default\": "
         "{\"s\": {\"box\": {\"type\": \"boundingbox\", \"vertexCount\": 3, \"vertices\": [0, 0, 1, 1]}}}}}",
         "Vertex count of box out of range"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": {\"default\": "
         "{\"s\": {\"box\": {\"type\": \"boundingbox\", \"vertexCount\": 1, \"vertices\": [1e10, 0, 1, 1, 1]}}}}}",
         "Vertex bone count of box out of range"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": {\"default\": "
         "{\"s\": {\"box\": {\"type\": \"boundingbox\", \"vertexCount\": 1, \"vertices\": [1, 1e10, 1, 1, 1]}}}}}",
         "Vertex bone index of box out of range"},
        {"{\"bones\": [{\"name\": \"a\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"a\"}], \"skins\": {\"default\": "
         "{\"s\": {\"box\": {\"type\": \"boundingbox\", \"vertexCount\": 2, \"vertices\": [0, Infinity, 1, 1]}}}}}",
         "Number out of range: list value"},
    };
    for (const auto& c : cases) {
        // A new reader per case, so the error read below belongs to this input.
        SkelJsonReader reader(atlas.get());
        std::unique_ptr<SkelData> d(reader.Read(c.json, std::strlen(c.json)));
        EXPECT_FALSE(d) << c.json;
        EXPECT_NE(reader.error.find(c.reason), std::string::npos) << reader.error;
    }
}

// An atlas with a number no int or float holds where a whole pixel or a finite offset belongs is
// refused whole, naming the line; a page with the same numbers in range reads.
TEST(SkelAtlasNumbers, OutOfRangeValuesRefuseTheAtlas)
{
    // page tells where the line goes: in place of the page's size line, or added below the region
    // r.
    const struct { const char* line; bool page; } cases[] = {
        {"size: inf, 32", true},          {"size: 32, 2147483648", true}, {"xy: nan, 0", false},
        {"xy: 0, 16777218", false},       {"size: -3e9, 8", false},       {"bounds: 0, 0, 8, 1e30", false},
        {"orig: 8, infinity", false},     {"offset: nan, 0", false},      {"offset: 0, -inf", false},
        {"offsets: 0, 0, 8, 3e9", false}, {"offsets: inf, 0, 8, 8", false},
    };
    for (const auto& c : cases) {
        const std::string good = std::string("p.png\nsize: 32, 32\nr\n  xy: 0, 0\n  size: 8, 8\n");
        const std::string text = c.page ? std::string("p.png\n") + c.line + "\nr\n  xy: 0, 0\n"
                                        : good + "  " + c.line + "\n";
        // Cleared first, so that a message left by the previous case cannot satisfy the check.
        Skel_SetLastError("");
        std::unique_ptr<SkelAtlas> atlas(SkelAtlas::FromText(text.data(), text.size(), ""));
        EXPECT_FALSE(atlas) << c.line;
        // The whole message is compared; it quotes the line without its indentation.
        EXPECT_EQ(std::string(Skel_LastError()), std::string("Atlas value out of range: \"") + c.line + "\"");
        // The good text must still read after a refusal, so a failed parse leaves nothing behind
        // that disturbs the next one.
        std::unique_ptr<SkelAtlas> fine(SkelAtlas::FromText(good.data(), good.size(), ""));
        ASSERT_TRUE(fine);
        EXPECT_EQ(fine->regions[0]->width, 8);
    }
    // 16777216 is 2 to the 24th, the limit up to which a float holds every whole number; 16777218
    // was refused above. An offset is not a whole pixel and just has to be finite, so 1e30 passes.
    const std::string edge = "p.png\nsize: 32, 32\nr\n  xy: -16777216, 16777216\n  offset: -0.5, 1e30\n";
    std::unique_ptr<SkelAtlas> atlas(SkelAtlas::FromText(edge.data(), edge.size(), ""));
    ASSERT_TRUE(atlas) << Skel_LastError();
    EXPECT_EQ(atlas->regions[0]->x, -16777216);
    EXPECT_EQ(atlas->regions[0]->y, 16777216);
}

TEST_F(Skel, BonesComposeWithTheirParentsAtGivenTimes)
{
    // Without an animation this is the setup pose: all bones in a line, the hand at x = 20.
    skeleton->UpdateWorldTransform();
    EXPECT_FLOAT_EQ(Bone("hand").worldX, 20.0f);
    EXPECT_FLOAT_EQ(Bone("hand").worldY, 0.0f);

    state->SetAnimation(0, data->FindAnimation("wave"), true);
    Pose(0.5f);   // arm at 45 degrees, hand 15 more
    // The arm starts at x = 10 and the hand sits 10 along it. At 45 degrees that adds about 7.07
    // to both axes, so the hand is at (17.07, 7.07).
    const float h = 10 * std::sqrt(0.5f);
    EXPECT_NEAR(Bone("arm").rotation, 45.0f, 1e-4);
    EXPECT_NEAR(Bone("hand").worldX, 10 + h, 1e-4);
    EXPECT_NEAR(Bone("hand").worldY, h, 1e-4);
    // World rotation adds up along the chain: 45 of the arm plus 15 of the hand.
    EXPECT_NEAR(Bone("hand").GetWorldRotationX(), 60.0f, 1e-3);
    // Only the translation is inherited: the stiff bone keeps its own (zero) rotation.
    EXPECT_NEAR(Bone("stiff").worldX, 10 + h, 1e-4);
    EXPECT_NEAR(Bone("stiff").GetWorldRotationX(), 0.0f, 1e-4);

    Pose(1.0f);   // 1.5 s wraps to 0.5 s of the loop
    EXPECT_NEAR(Bone("arm").rotation, 45.0f, 1e-4);

    // The skeleton's place and scale act on the root; y-down flips it.
    skeleton->x = 100, skeleton->y = 50, skeleton->scaleX = 2;
    // Takes effect when the world transforms are computed next, so it has to come before that
    // call.
    Skel_SetYDown(true);
    skeleton->UpdateWorldTransform();
    // The skeleton's scale doubles x before its place is added: 100 + 2 * 17.07 is about 134.14.
    // For y the flip gives 50 - 7.07, about 42.93.
    EXPECT_NEAR(Bone("hand").worldX, 100 + 2 * (10 + h), 1e-3);
    EXPECT_NEAR(Bone("hand").worldY, 50 - h, 1e-3);
    float lx = 0, ly = 0;
    // The way back undoes scale and flip as well, so the hand is again 10 along the arm.
    Bone("arm").WorldToLocal(Bone("hand").worldX, Bone("hand").worldY, &lx, &ly);
    EXPECT_NEAR(lx, 10.0f, 1e-3);
    EXPECT_NEAR(ly, 0.0f, 1e-3);
}

TEST_F(Skel, MixingLerpsSharedKeysAndReturnsTheOthersToSetup)
{
    // Not looped: at its full length of 1 s the animation holds its last pose instead of wrapping
    // to the first.
    state->SetAnimation(0, data->FindAnimation("wave"), false);
    Pose(1.0f);
    EXPECT_NEAR(Bone("arm").rotation, 90.0f, 1e-4);
    EXPECT_NEAR(Bone("hand").rotation, 30.0f, 1e-4);

    // The mix time belongs to this pair in this direction and must be set before SetAnimation,
    // which takes it over into the new track entry.
    stateData->SetMix(data->FindAnimation("wave"), data->FindAnimation("walk"), 1.0f);
    SkelTrackEntry* e = state->SetAnimation(0, data->FindAnimation("walk"), true);
    EXPECT_FLOAT_EQ(e->mixDuration, 1.0f);
    Pose(0.5f);   // half way: arm between 90 and -22.5, root half of its 5, hand half back to 0
    // Half way from 90 to -22.5 is 33.75. The walk does not move the hand, so the hand goes from
    // 30 towards its setup value 0 and stands at 15.
    EXPECT_NEAR(Bone("arm").rotation, 33.75f, 1e-3);
    EXPECT_NEAR(Bone("root").x, 2.5f, 1e-4);
    EXPECT_NEAR(Bone("hand").rotation, 15.0f, 1e-3);
    EXPECT_NE(state->GetCurrent(0)->mixingFrom, nullptr);

    Pose(0.5f);   // the mix is over: walk alone at 1 s
    EXPECT_NEAR(Bone("arm").rotation, -45.0f, 1e-3);
    EXPECT_NEAR(Bone("root").x, 10.0f, 1e-4);
    EXPECT_NEAR(Bone("hand").rotation, 0.0f, 1e-4);
    // Once the mix is over the old entry is let go, which ends its influence on the pose.
    EXPECT_EQ(state->GetCurrent(0)->mixingFrom, nullptr);

    // Without a mix the new animation takes over at once.
    state->SetAnimation(0, data->FindAnimation("wave"), false);
    Pose(0.5f);
    EXPECT_NEAR(Bone("arm").rotation, 45.0f, 1e-3);
}

// The listener is a plain function without a data pointer of its own, so it finds its list here.
// Null means nobody is collecting.
std::vector<std::pair<int, std::string>>* g_Fired = nullptr;
void Listen(SkelAnimState*, int type, SkelTrackEntry* entry, const SkelEvent* e)
{
    // The track number is added in tens; on track 0 the value stays that of the event.
    if (type == SKEL_EVENT_EVENT && g_Fired) g_Fired->push_back({e->intValue + 10 * entry->trackIndex, e->stringValue});
}

TEST_F(Skel, EventsFireOncePerPassInEachLoop)
{
    std::vector<std::pair<int, std::string>> fired;
    g_Fired = &fired;
    state->listener = Listen;
    state->SetAnimation(0, data->FindAnimation("walk"), true);
    // The track stands at 0.6, 1.6 and 2.6 s after the steps that move it forward. The first
    // passes "left", the second "right", and the third wraps at 2 s and passes "left" again.
    Pose(0.6f);
    Pose(0.0f);   // no time passed: nothing again
    Pose(1.0f);
    Pose(1.0f);   // 2.6 s: into the second loop
    Pose(-0.5f);  // backwards: nothing
    // Cleared before the local list goes out of scope, so the listener cannot write to a dead
    // vector.
    g_Fired = nullptr;
    const std::vector<std::pair<int, std::string>> expected = {{3, "left"}, {4, "right"}, {3, "left"}};
    EXPECT_EQ(fired, expected);
}

TEST_F(Skel, AttachmentsSkinsAndWorldVertices)
{
    skeleton->UpdateWorldTransform();
    SkelSlot* body = skeleton->FindSlot("body");
    ASSERT_NE(body->attachment, nullptr);
    // Room for four corners of two floats each, written from offset 0 with a stride of 2.
    float v[8];
    static_cast<SkelRegionAttachment*>(body->attachment)->ComputeWorldVertices(body->bone, v, 0, 2);
    // Bottom left, top left, top right, bottom right: a region 8 wide and 16 high standing on the
    // bone's origin.
    const float corners[8] = {-4, 0, -4, 16, 4, 16, 4, 0};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[i], corners[i], 1e-4) << i;
    // The same corner order, but v grows downwards in the texture, so the bottom corners have the
    // larger v.
    const float uvs[8] = {0, 0.5f, 0, 0, 0.25f, 0, 0.25f, 0.5f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(static_cast<SkelRegionAttachment*>(body->attachment)->uvs[i], uvs[i]);

    // The mesh appears with walk's attachment key; its vertices ride the arm bone.
    EXPECT_EQ(skeleton->FindSlot("cape")->attachment, nullptr);
    state->SetAnimation(0, data->FindAnimation("walk"), true);
    // A step of zero time still applies the keys at time 0, which is what puts the mesh into the
    // slot.
    Pose(0);
    SkelSlot* cape = skeleton->FindSlot("cape");
    ASSERT_NE(cape->attachment, nullptr);
    ASSERT_EQ(cape->attachment->type, SKEL_MESH);
    auto* mesh = static_cast<SkelMeshAttachment*>(cape->attachment);
    // The mesh itself tells how many floats it writes; the buffer must be that long.
    std::vector<float> w(size_t(mesh->worldVerticesLength));
    mesh->ComputeWorldVertices(*cape, 0, mesh->worldVerticesLength, w.data(), 0, 2);
    // Entries 2 and 3 are the x and y of the second vertex.
    EXPECT_NEAR(w[2], 14.0f, 1e-4);
    EXPECT_NEAR(w[3], -2.0f, 1e-4);
    EXPECT_FLOAT_EQ(mesh->uvs[0], 0.5f);
    EXPECT_FLOAT_EQ(mesh->uvs[1], 1.0f);

    // A skin swaps what the old one showed; a combined skin holds both skins' attachments.
    EXPECT_EQ(skeleton->FindSlot("hat")->attachment->name, "hat");
    // Set explicitly, so that the next call replaces a skin already in place.
    skeleton->SetSkin(data->defaultSkin);
    skeleton->SetSkinByName("red");
    EXPECT_EQ(skeleton->FindSlot("hat")->attachment->name, "redhat");
    SkelSkin combined("both");
    // The red skin is added last, so its entry for slot 1 under the key "hat" wins. The key stays
    // "hat" although the attachment found there is named "redhat".
    combined.AddSkin(*data->defaultSkin);
    combined.AddSkin(*data->FindSkin("red"));
    EXPECT_EQ(combined.GetAttachment(1, "hat")->name, "redhat");
    EXPECT_NE(combined.GetAttachment(0, "body"), nullptr);
    // A slot index below zero finds nothing and gives null.
    EXPECT_EQ(combined.GetAttachment(-1, "body"), nullptr);
}

TEST_F(Skel, BoundsAnswerPointsAndSegments)
{
    skeleton->UpdateWorldTransform();
    SkelBounds bounds;
    bounds.Update(*skeleton, true);
    ASSERT_EQ(bounds.Count(), 1);
    EXPECT_EQ(bounds.boxes[0]->name, "hitbox");
    // The one hitbox covers x from -4 to 4 and y from 0 to 16; the points and segments below are
    // chosen around it.
    EXPECT_FLOAT_EQ(bounds.minX, -4);
    EXPECT_FLOAT_EQ(bounds.maxY, 16);
    EXPECT_TRUE(bounds.ContainsPoint(0, 8));
    EXPECT_FALSE(bounds.ContainsPoint(5, 8));
    // Enters through one side and leaves through the other.
    EXPECT_TRUE(bounds.IntersectsSegment(-10, 8, 10, 8));
    EXPECT_FALSE(bounds.IntersectsSegment(-1, 8, 1, 8));   // wholly inside: no edge crossed
    // Runs beside the box, since x = 5 is beyond its edge at 4.
    EXPECT_FALSE(bounds.IntersectsSegment(5, 0, 5, 16));
}

TEST(SkelClip, TrianglesAreCutToTheClipPolygonWithTheirTextureCoordinates)
{
    // One slot whose clip polygon is the square from (0, 0) to (2, 2); "end" names the same slot,
    // which is where clipping stops.
    const char* json = "{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"c\", \"bone\": \"root\", "
                       "\"attachment\": \"clip\"}], \"skins\": {\"default\": {\"c\": {\"clip\": {\"type\": \"clipping\", "
                       "\"end\": \"c\", \"vertexCount\": 4, \"vertices\": [0, 0, 0, 2, 2, 2, 2, 0]}}}}}";
    // No atlas is needed, because a clipping polygon has no texture region.
    SkelJsonReader reader(nullptr);
    std::unique_ptr<SkelData> d(reader.Read(json, std::strlen(json)));
    ASSERT_TRUE(d) << reader.error;
    Skeleton sk(*d);
    sk.UpdateWorldTransform();
    SkelSlot* slot = sk.slots[0];
    SkelClipper clipper;
    clipper.ClipStart(*slot, static_cast<const SkelClippingAttachment*>(slot->attachment));
    ASSERT_TRUE(clipper.IsClipping());
    // A right triangle with legs of length 4. Its texture coordinates are the position divided by
    // 4, which makes the interpolated values easy to check.
    const float v[6] = {0, 0, 4, 0, 0, 4};
    const float uv[6] = {0, 0, 1, 0, 0, 1};
    const uint16_t tri[3] = {0, 1, 2};
    clipper.ClipTriangles(v, tri, 1, uv);
    // The hypotenuse x + y = 4 only touches the square's far corner: the whole square survives,
    // as two triangles of area 4 in all.
    ASSERT_EQ(clipper.clippedTriangles.size(), 6u);
    // The area is summed instead of comparing vertices, so the test does not depend on which
    // diagonal splits the square.
    float area = 0;
    for (size_t t = 0; t < clipper.clippedTriangles.size(); t += 3) {
        const float* a = &clipper.clippedVertices[2 * clipper.clippedTriangles[t]];
        const float* b = &clipper.clippedVertices[2 * clipper.clippedTriangles[t + 1]];
        const float* c = &clipper.clippedVertices[2 * clipper.clippedTriangles[t + 2]];
        // Half the cross product of two edges; fabs makes the winding of the triangle irrelevant.
        area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
    }
    EXPECT_NEAR(area, 4.0f, 1e-4);
    for (size_t i = 0; i < clipper.clippedVertices.size(); i += 2) {
        // Corners made by the cut need interpolated coordinates: (2, 2) must get (0.5, 0.5).
        EXPECT_NEAR(clipper.clippedUVs[i], clipper.clippedVertices[i] / 4, 1e-5);
        EXPECT_NEAR(clipper.clippedUVs[i + 1], clipper.clippedVertices[i + 1] / 4, 1e-5);
    }
    // Ends the clipping because this slot is the one named as the end.
    clipper.ClipEnd(*slot);
    EXPECT_FALSE(clipper.IsClipping());
}

}  // namespace
