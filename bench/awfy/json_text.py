#!/usr/bin/env python3
"""Writes json.txt, the text the Json program parses: one minified message of a user-interface
protocol (about 25 KB): a head, then 156 operations that create, set and listen to widgets, most
of them the rows of a grid of map pieces. Its values: objects, arrays, strings, integers (some
negative), true, false and null, nested up to five deep. Deterministic: the same text every run.

Usage: json_text.py > json.txt
"""
import json
import sys

KINDS = [("Ground", "Land", (138, 226, 52)), ("Sand", "Shore", (233, 185, 110)),
         ("Deep water", "Water", (114, 159, 207)), ("Road", "Path", (156, 159, 153)),
         ("Tree", "Object", (78, 154, 6)), ("Mountain", "Object", (136, 138, 133)),
         ("Building", "Object", (239, 41, 41)), ("Castle", "Object", (173, 127, 168)),
         ("Wall", "Object", (252, 175, 62)), ("Dungeon", "Object", (85, 87, 83)),
         ("Banner", "Text", (252, 233, 79)), ("Compass", "Text", (238, 238, 236))]


def ops():
    out = [["destroy", "w54"], ["set", "w2", {"activeControl": "w99"}],
           ["set", "w21", {"customVariant": "variant_navigation"}],
           ["set", "w28", {"customVariant": "variant_selected"}],
           ["set", "w53", {"children": ["w95"]}],
           ["create", "w95", "ui.Composite", {"parent": "w53", "style": ["NONE"], "bounds": [0, 0, 1008, 586],
                                              "children": ["w96", "w97"], "tabIndex": -1, "clientArea": [0, 0, 1008, 586]}],
           ["create", "w96", "ui.Label", {"parent": "w95", "style": ["NONE"], "bounds": [10, 30, 112, 26],
                                          "tabIndex": -1, "customVariant": "variant_pageHeadline", "text": "Pieces"}],
           ["create", "w97", "ui.Composite", {"parent": "w95", "style": ["NONE"], "bounds": [0, 61, 1008, 525],
                                              "children": ["w98", "w99", "w226", "w228"], "tabIndex": -1,
                                              "clientArea": [0, 0, 1008, 525]}],
           ["create", "w98", "ui.Text", {"parent": "w97", "style": ["LEFT", "SINGLE", "BORDER"],
                                         "bounds": [10, 10, 988, 32], "tabIndex": 22, "activeKeys": ["#13", "#27", "#40"]}],
           ["listen", "w98", {"KeyDown": True, "Modify": True}],
           ["create", "w99", "ui.Grid", {"parent": "w97", "style": ["SINGLE", "BORDER"], "appearance": "table",
                                         "indentionWidth": 0, "treeColumn": -1, "markupEnabled": False}],
           ["create", "w100", "ui.ScrollBar", {"parent": "w99", "style": ["HORIZONTAL"]}],
           ["create", "w101", "ui.ScrollBar", {"parent": "w99", "style": ["VERTICAL"]}],
           ["set", "w99", {"bounds": [10, 52, 988, 402], "children": [], "tabIndex": 23,
                           "activeKeys": ["CTRL+#70", "CTRL+#78", "CTRL+#82", "CTRL+#89", "CTRL+#83", "CTRL+#71", "CTRL+#69"],
                           "cancelKeys": ["CTRL+#70", "CTRL+#78", "CTRL+#82", "CTRL+#89", "CTRL+#83", "CTRL+#71", "CTRL+#69"]}],
           ["listen", "w99", {"MouseDown": True, "MouseUp": True, "MouseDoubleClick": True, "KeyDown": True}],
           ["set", "w99", {"itemCount": 118, "itemHeight": 28,
                           "itemMetrics": [[c, c * 50, 50, c * 50 + 3, 0, c * 50 + 3, 44] for c in range(6)],
                           "columnCount": 6, "headerHeight": 35, "headerVisible": True, "linesVisible": True,
                           "focusItem": "w108", "selection": ["w108"]}],
           ["listen", "w99", {"Selection": True, "DefaultSelection": True}],
           ["set", "w99", {"enableCellToolTip": True}],
           ["listen", "w100", {"Selection": True}],
           ["set", "w101", {"visibility": True}],
           ["listen", "w101", {"Selection": True}]]
    for c, (title, left, width) in enumerate([("Nr.", 0, 50), ("Cell", 50, 50), ("Piece", 100, 140),
                                              ("Layer", 240, 180), ("Group", 420, 50), ("Page", 470, 50)]):
        props = {"parent": "w99", "text": title}
        if c:
            props.update({"index": c, "left": left})
        props.update({"width": width, "moveable": True})
        out.append(["create", f"w{102 + c}", "ui.GridColumn", props])
        out.append(["listen", f"w{102 + c}", {"Selection": True}])
    for i in range(118):
        name, layer, rgb = KINDS[i % len(KINDS)]
        texts = [str(i + 1), f"{name[:2]}{i // len(KINDS)}", f"{name} {i // len(KINDS) + 1}", layer,
                 str(i % 18 + 1), str(i // 18 + 1)]
        out.append(["create", f"w{108 + i}", "ui.GridItem",
                    {"parent": "w99", "index": i, "texts": texts,
                     "cellBackgrounds": [None, None, None, [*rgb, 255], None, None]}])
    out.append(["create", "w226", "ui.Composite", {"parent": "w97", "style": ["BORDER"], "bounds": [10, 464, 988, 25],
                                                   "children": ["w227"], "tabIndex": -1, "clientArea": [0, 0, 986, 23]}])
    out.append(["create", "w227", "ui.Label", {"parent": "w226", "style": ["NONE"], "bounds": [10, 10, 966, 3],
                                               "tabIndex": -1, "text": "Ground (Gr0)"}])
    out.append(["create", "w228", "ui.Label",
                {"parent": "w97", "style": ["WRAP"], "bounds": [10, 499, 988, 16], "tabIndex": -1,
                 "foreground": [150, 150, 150, 255],
                 "font": [["Verdana", "Lucida Sans", "Arial", "Helvetica", "sans-serif"], 10, False, False],
                 "text": "Shortcuts: [CTRL+F] - Filter | Sort by: [CTRL+R] - Number, [CTRL+Y] - Cell, [CTRL+N] - Piece, "
                         "[CTRL+S] - Layer, [CTRL+G] - Group, [CTRL+E] - Page"}])
    out.append(["set", "w1", {"focusControl": "w99"}])
    out.append(["call", "ui.client.Navigation", "addToHistory", {"entries": [["pieces", "Pieces"]]}])
    return out


operations = ops()
assert len(operations) == 156, len(operations)
sys.stdout.write(json.dumps({"head": {"requestCounter": 4}, "operations": operations}, separators=(",", ":")))
