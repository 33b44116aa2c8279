// The asset-tag built-ins of the resource group: an asset given by name (its kind found with it) or
// by index and kind, tag lists given as one string or an array of strings.
#include "Files/Tags/Tags_Builtins.h"

#include "Files/Code/Code_ArgReaders.h"
#include "Files/Code/Code_Array.h"
#include "Files/Code/Code_Console.h"
#include "Files/Code/Code_Error.h"
#include "Files/Code/Code_Function.h"
#include "Files/Code/Code_RValue.h"
#include "Files/Code/Code_String.h"
#include "Files/Tags/Asset_Lookup.h"
#include "Files/Tags/Tags_Manager.h"

#include <vector>

// Collects borrowed text pointers, so the argument must outlive the use of the list. An empty
// array succeeds with no texts, and elements that are not strings are dropped silently: ["a", 3,
// "b"] gives two texts.
bool Tags_ReadNameList(RValue* args, int position, const char* name, std::vector<const char*>* out) {
    out->clear();
    RValue* v = &args[position];
    const uint32_t kind = RValue_GetKind(v);
    if (kind == RVK_STRING) {
        out->push_back(KKGS(args, position));
        return true;
    }
    if (kind == RVK_ARRAY) {
        if (!v->arr) {
            // Positions count from 0 in the code and from 1 in the messages, so args[1] is
            // reported as parameter 2.
            g_ErrorConsole.Output("%s: array parameter %d invalid\n", name, position + 1);
            return false;
        }
        for (int i = 0; i < v->arr->Length(); ++i) {
            RValue* e = v->arr->ElementAt(i);
            // KKGS takes an argument array and a position, so the element is passed as an array of
            // one.
            if (RValue_GetKind(e) == RVK_STRING) out->push_back(KKGS(e, 0));
        }
        return true;
    }
    g_ErrorConsole.Output("%s: parameter %d should be string or array of strings\n", name, position + 1);
    return false;
}

namespace {

// Turns the result into a new array. The old value is released before its fields are overwritten,
// since afterwards nothing would refer to it. The array built-ins call this ahead of their checks,
// so a failed call still returns an empty array.
void EmptyArray(RValue& result) {
    RValue_FreeIfRef(&result);
    result.arr = RefDynamicArrayOfRValue::Create();
    result.flags = 0;
    result.kind = RVK_ARRAY;
}

// Appends one text through a temporary string value, which is released again here; the result must
// already hold an array, as EmptyArray leaves it.
void AppendText(RValue& result, const char* text) {
    RValue s;
    // The kind is set first so that RValue_SetString is not handed a value with an unset kind.
    s.kind = RVK_UNDEFINED;
    RValue_SetString(&s, text);
    result.arr->Append(s);
    RValue_FreeIfRef(&s);
}

// The asset of a tag built-in: false (after its error) on a wrong count or a missing kind.
// `least` is the count without the optional kind.
bool AssetArgs(int argc, RValue* args, int least, const char* name, int32_t* index, int32_t* kind) {
    // The count is checked before args[0] is read. With least = 2, two or three arguments pass.
    if (argc != least && argc != least + 1) {
        RaiseRuntimeError("%s() - wrong number of arguments", name);
        return false;
    }
    // A name brings its own kind, so a kind argument given as well is ignored. An unknown name is
    // no error here: the index stays -1 and the call still succeeds, and the tag store then
    // answers that there is no such asset.
    if (RValue_GetKind(&args[0]) == RVK_STRING) {
        *index = Asset_FindByName(KKGS(args, 0), kind);
        if (*index < 0) *kind = -1;
        return true;
    }
    // A number alone does not say which table it belongs to, so the optional kind becomes
    // compulsory. It then sits at args[least], right after the required arguments, and is narrowed
    // to a signed byte: 1 stays 1, while 255 becomes -1.
    if (argc == least) {
        RaiseRuntimeError("%s() - asset type argument is required", name);
        return false;
    }
    *index = KKGI32(args, 0);
    *kind = int32_t(int8_t(KKGI32(args, least)));
    return true;
}

// One body serves four built-ins, chosen at compile time by Which, which also selects the names
// used in messages.
template <int Which>   // 0 add, 1 remove, 2 every, 3 any
void TagListBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    static const char* const kNames[] = {"asset_add_tags", "asset_remove_tags", "asset_has_tag", "asset_has_any_tag"};
    static const char* const kListNames[] = {"asset_add_tags", "asset_remove_tags", "asset_has_tag", "asset_has_tag"};
    // The result is 0 before any check, so each early return reports false.
    Result_SetReal(result, 0);
    int32_t index, kind;
    if (!AssetArgs(argc, args, 2, kNames[Which], &index, &kind)) return;
    std::vector<const char*> tags;
    if (!Tags_ReadNameList(args, 1, kListNames[Which], &tags)) return;
    const int n = int(tags.size());
    bool r = false;
    // For 2 the last argument of AssetHasTags is true and every tag is required; for 3 one match
    // is enough.
    if (Which == 0) r = TagManager::AddTags(index, kind, tags.data(), n);
    else if (Which == 1) r = TagManager::RemoveTags(index, kind, tags.data(), n);
    else r = TagManager::AssetHasTags(index, kind, tags.data(), n, Which == 2);
    Result_SetReal(result, r ? 1 : 0);
}

// Gives 1 whenever the asset has a tag list, even one that was already empty.
void F_AssetClearTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Result_SetReal(result, 0);
    int32_t index, kind;
    if (!AssetArgs(argc, args, 1, "asset_clear_tags", &index, &kind)) return;
    Result_SetReal(result, TagManager::ClearTags(index, kind) ? 1 : 0);
}

// An asset without a list and one whose list is empty both give an empty array. The texts are put
// into new string values, so a script works on its own array and not on the store's list.
void F_AssetGetTags(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    EmptyArray(result);
    int32_t index, kind;
    if (!AssetArgs(argc, args, 1, "asset_get_tags", &index, &kind)) return;
    if (const TagList* list = TagManager::GetTagsOfAsset(index, kind))
        for (const char* t : list->tags) AppendText(result, t);
}

// The outcome of GetAssetsWithTags needs no test: when no tag is known it leaves names untouched,
// and the result stays the empty array.
void F_TagGetAssets(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    EmptyArray(result);
    if (argc != 1) {
        RaiseRuntimeError("tag_get_assets() - wrong number of arguments");
        return;
    }
    std::vector<const char*> tags;
    if (!Tags_ReadNameList(args, 0, "tag_get_assets", &tags)) return;
    std::vector<const char*> names;
    TagManager::GetAssetsWithTags(tags.data(), int(tags.size()), &names);
    for (const char* n : names) AppendText(result, n);
}

// Takes the tags and a kind, where -1 asks for every kind. The ids come back without their kind,
// so with -1 a sprite 5 and a sound 5 both appear as 5.
void F_TagGetAssetIds(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    EmptyArray(result);
    if (argc != 2) {
        RaiseRuntimeError("tag_get_asset_ids() - wrong number of arguments");
        return;
    }
    std::vector<const char*> tags;
    if (!Tags_ReadNameList(args, 0, "tag_get_asset_ids", &tags)) return;
    std::vector<int32_t> ids;
    TagManager::GetAssetIdsWithTags(tags.data(), KKGI32(args, 1), int(tags.size()), &ids);
    for (int32_t id : ids) result.arr->Append(RValue(double(id)));
}

// The last column is the argument count. It is -1 for the built-ins that go through AssetArgs,
// because they accept two different counts and check them there.
constexpr BuiltinRow kTagBuiltins[] = {
    {"asset_add_tags", TagListBuiltin<0>, -1},
    {"asset_remove_tags", TagListBuiltin<1>, -1},
    {"asset_has_tags", TagListBuiltin<2>, -1},
    {"asset_has_any_tag", TagListBuiltin<3>, -1},
    {"asset_get_tags", F_AssetGetTags, -1},
    {"tag_get_assets", F_TagGetAssets, 1},
    {"tag_get_asset_ids", F_TagGetAssetIds, 2},
    {"asset_clear_tags", F_AssetClearTags, -1},
};

}  // namespace

void Tags_RegisterBuiltins() { BuiltinRows_Add(kTagBuiltins); }
