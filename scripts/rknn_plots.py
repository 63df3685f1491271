"""The workbench's plots, drawn from rows of the tidy CSV (rknn_workbench.read_csv or
collect_rows): line plots of time and node reads against the parameter that varies, and the bar
chart of one experiment per algorithm that the demo draws. matplotlib is imported only here.
"""

import dataclasses
import math
import os

import rknn_workbench as wb

KIND_TITLES = {"mono": "monochromatic (answers are facilities)",
               "bi": "bichromatic (answers are users)",
               "other": "other numbers"}
LOWER_BOUND_LABEL = "lower bound (mode 20, facility-tree reads)"
FACILITY_PANEL_TITLE = "bichromatic: facility-tree reads against the lower bound"


@dataclasses.dataclass(frozen=True)
class Style:
    """How a figure looks: `screen`, a panel per kind side by side; `paper`, one panel per file at
    the width of one column of a two-column paper, with its font."""
    name: str
    panel_size: tuple  # inches
    font_size: float
    legend_size: float
    one_panel_per_file: bool
    dpi: int


STYLES = {
    "screen": Style("screen", (6.0, 5.2), 10.0, 8.0, False, 120),
    # 3.3 inches is one column of the usual two-column formats (ACM, IEEE); 8 pt matches their
    # captions.
    "paper": Style("paper", (3.3, 2.5), 8.0, 6.5, True, 300),
}


def display_name(row, names=None):
    """The algorithm's name for a reader: the one --names gives for its number, else its name
    without the kind word that the panel's title already says (InfZone_BRNN in the bichromatic
    panel is InfZone)."""
    number = row.get("algorithm")
    if names and number not in (None, "") and str(number) in names:
        return names[str(number)]
    name = row.get("name") or "?"
    drop = {"mono": "MONO", "bi": "BRNN"}.get(row.get("kind"))
    tokens = [t for t in name.split("_") if t != drop]
    return "_".join(tokens) or name

# Parameters a plot may put on its x axis, with the short names the command line accepts.
X_ALIASES = {"n": "facilities", "node_size": "node_size_k", "node": "node_size_k",
             "user_node_size": "user_node_size_k", "p": "partitions", "q": "queries"}

# Values whose largest and smallest positive values differ by this factor get a log axis.
LOG_SPAN = 20.0


def pyplot():
    import matplotlib
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.hashsalt"] = "rknn-workbench"  # the same SVG for the same data
    import matplotlib.pyplot as plt
    return plt


def _ticker():
    import matplotlib.ticker
    return matplotlib.ticker


def _log_y_axis(ax):
    """A log y axis labelled at 1, 2 and 5 of every decade in plain numbers, so that a range of
    one or two decades still has values to read off."""
    ticker = _ticker()
    ax.set_yscale("log")
    ax.yaxis.set_major_locator(ticker.LogLocator(base=10, subs=(1.0, 2.0, 5.0)))
    ax.yaxis.set_major_formatter(ticker.FuncFormatter(lambda v, _: f"{v:g}"))
    ax.yaxis.set_minor_locator(ticker.LogLocator(base=10, subs=(3.0, 4.0, 6.0, 7.0, 8.0, 9.0)))
    ax.yaxis.set_minor_formatter(ticker.NullFormatter())


def save(fig, stem, dpi=120):
    """Writes <stem>.png, <stem>.svg and <stem>.pdf (without a date, so that the same data gives
    the same vector files); returns the paths."""
    paths = []
    for ext in ("png", "svg", "pdf"):
        path = f"{stem}.{ext}"
        metadata = {"svg": {"Date": None}, "pdf": {"CreationDate": None, "ModDate": None}}
        fig.savefig(path, dpi=dpi, bbox_inches="tight", metadata=metadata.get(ext, {}))
        paths.append(path)
    return paths


def algorithm_label(row):
    number = row.get("algorithm")
    name = row.get("name") or "?"
    return f"{number} {name}" if number not in (None, "") else name


def _sort_key(row):
    number = row.get("algorithm")
    return (0, number) if isinstance(number, (int, float)) else (1, str(number))


# A user-side parameter that equals its facility-side partner in every row (a sweep's default)
# varies with it and is not a parameter of its own.
PARTNERS = {"users": "facilities", "user_distribution": "facility_distribution",
            "user_node_size_k": "node_size_k"}


def _tied(rows, column):
    partner = PARTNERS.get(column)
    return partner is not None and all(
        str(r.get(column)) == str(r.get(partner))
        or (column == "user_distribution" and str(r.get(column)) == wb.own_users(str(r.get(partner))))
        for r in rows)


def _same_file(rows):
    """Whether the users are the facilities' own file in every row."""
    return all(str(r.get("users")) == str(r.get("facilities"))
               and str(r.get("user_distribution")) == str(r.get("facility_distribution"))
               for r in rows)


def varying_parameters(rows):
    return [c for c in wb.PARAMETER_COLUMNS
            if len({str(r.get(c)) for r in rows}) > 1 and not _tied(rows, c)]


def axis_label(rows, x):
    tied = [c for c, partner in PARTNERS.items() if partner == x and _tied(rows, c)]
    label = wb.AXIS_LABELS[x]
    return f"{label} (= {wb.AXIS_LABELS[tied[0]]})" if tied else label


def describe_fixed(rows, skip=()):
    """The parameters that all rows share, as a short title line."""
    def one(column):
        values = {str(r.get(column)) for r in rows}
        return next(iter(values)) if len(values) == 1 and column not in skip else None

    parts = []
    nf, fd, nu, ud = (one(c) for c in ("facilities", "facility_distribution", "users",
                                        "user_distribution"))
    if _same_file(rows):
        parts.append(" ".join(p for p in (nf, fd, "facilities (also the users)") if p))
    elif _tied(rows, "users") and _tied(rows, "user_distribution"):
        parts.append(" ".join(p for p in (nf, fd, "facilities, as many users of their own") if p))
    else:
        if nf or fd:
            parts.append(" ".join(p for p in (nf, fd, "facilities") if p))
        if nu or ud:
            parts.append(" ".join(p for p in (nu, ud, "users") if p))
    for column, text in (("node_size_k", "{} KB nodes"), ("k", "k = {}"),
                         ("queries", "{} queries"), ("buffer", "buffer {} nodes"),
                         ("partitions", "{} partitions")):
        value = one(column)
        if value is not None:
            parts.append(text.format(value))
    return ", ".join(parts)


def _spans_decades(values):
    positive = [v for v in values if isinstance(v, (int, float)) and v > 0]
    return len(positive) >= 2 and max(positive) / min(positive) >= LOG_SPAN


def _number(value):
    """The value when it is a finite number, else None: NaN or inf has no place on an axis."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    return value if math.isfinite(value) else None


def _require_points(rows, x, y, what):
    """Refuses a figure that would have no point: a plot written empty would pass for one."""
    if not any(_number(r.get(x)) is not None and _number(r.get(y)) is not None for r in rows):
        raise wb.WorkbenchError(f"nothing to plot for {what}: no row has a number both in"
                                f" '{x}' and in '{y}'")


def _group_rows(rows, columns):
    groups = {}
    for r in rows:
        groups.setdefault(tuple(str(r.get(c)) for c in columns), []).append(r)
    return groups


def _value(row, column):
    """The row's number in `column`; facility-tree reads per query also from the total for a
    CSV written before that column."""
    value = _number(row.get(column))
    if value is None and column == "facility_tree_io_per_query":
        total, queries = _number(row.get("facility_tree_io")), _number(row.get("queries"))
        if total is not None and queries:
            value = total / queries
    return value


@dataclasses.dataclass
class Panel:
    key: str  # the file name's suffix in the paper style
    title: str
    rows: list
    y: str
    ylabel: str
    bound: bool = False  # draw the mode-20 lower bound (rows of kind "bound")


def line_plots(rows, x, out_stem, io="auto", style="screen", names=None):
    """Time and node reads per query against parameter x, one line per algorithm, a panel per
    kind (mono, bi), and on the node-read figure a panel of the bichromatic algorithms'
    facility-tree reads with the mode-20 lower bound, which counts facility-tree reads only.
    Parameters other than x that vary split the rows into one set of figures each. Returns the
    paths written."""
    style = STYLES[style] if isinstance(style, str) else style
    x = X_ALIASES.get(x, x)
    if x not in wb.PARAMETER_COLUMNS:
        raise wb.WorkbenchError(f"cannot plot against '{x}'; choose one of "
                                + ", ".join(wb.PARAMETER_COLUMNS))
    if io == "auto":
        io = "buffered" if x == "buffer" else "total"
    io_column = "total_buffered_io_per_query" if io == "buffered" else "total_io_per_query"
    io_label = ("node reads per query left with the buffer" if io == "buffered"
                else "node reads per query")
    others = [c for c in varying_parameters(rows) if c != x and PARTNERS.get(c) != x
              and not (PARTNERS.get(x) == c and _tied(rows, x))]
    groups = sorted(_group_rows(rows, others).items())
    # Checked for every figure before the first is written.
    for _, group in groups:
        drawn = [r for r in group if r["kind"] in ("mono", "bi", "other")]
        bound = [r for r in group if r["kind"] == "bound"]
        if not drawn and not bound:
            raise wb.WorkbenchError("nothing to plot: no row is of kind mono, bi, other or bound")
        _require_points(drawn or bound, x, "total_ms_per_query" if drawn else "prune_io_per_query",
                        "the time per query" if drawn else "the lower bound")
        if drawn:
            _require_points(drawn, x, io_column, "the node reads per query")
    paths = []
    for key, group in groups:
        suffix = "".join(f"_{c}-{v}" for c, v in zip(others, key))
        subtitle = describe_fixed(group, skip=(x, *[c for c, p in PARTNERS.items() if p == x]))
        kinds = [k for k in ("mono", "bi", "other") if any(r["kind"] == k for r in group)]
        bound = [r for r in group if r["kind"] == "bound"]
        bi = [r for r in group if r["kind"] == "bi"]
        time_panels = [Panel(k, KIND_TITLES[k], [r for r in group if r["kind"] == k],
                             "total_ms_per_query", "time per query (ms)") for k in kinds]
        io_panels = [Panel(k, KIND_TITLES[k], [r for r in group if r["kind"] == k], io_column,
                           io_label) for k in kinds]
        if bound or bi:
            io_panels.append(Panel("facility", FACILITY_PANEL_TITLE, bi + bound,
                                   "facility_tree_io_per_query",
                                   "facility-tree reads per query", bound=True))
        note = wb.timing_note(group)
        paths += _figure(time_panels, x, f"{out_stem}{suffix}_time",
                         subtitle + (f"\nNOTE: {note}" if note else ""), style, names, group)
        paths += _figure(io_panels, x, f"{out_stem}{suffix}_io", subtitle, style, names, group)
    return paths


MARKERS = ["o", "s", "^", "D", "v", "P", "X", "<", ">", "h"]


def _figure(panels, x, stem, subtitle, style, names, rows):
    """The panels side by side in one figure, or (paper style) each in a file of its own,
    <stem>_<panel>.*."""
    panels = [p for p in panels if p.rows]
    if not panels:
        return []
    if style.one_panel_per_file:
        paths = []
        for panel in panels:
            paths += _write(style, [panel], x, f"{stem}_{panel.key}", subtitle, names, rows)
        return paths
    return _write(style, panels, x, stem, subtitle, names, rows)


def _write(style, panels, x, stem, subtitle, names, rows):
    plt = pyplot()
    width, height = style.panel_size
    with plt.rc_context({"font.size": style.font_size, "axes.titlesize": style.font_size,
                         "axes.labelsize": style.font_size, "xtick.labelsize": style.font_size,
                         "ytick.labelsize": style.font_size}):
        fig, axes = plt.subplots(1, len(panels), figsize=(width * len(panels), height),
                                 squeeze=False)
        xs_all = sorted({_number(r[x]) for r in rows if _number(r[x]) is not None})
        for ax, panel in zip(axes[0], panels):
            _draw_panel(ax, panel, x, xs_all, style, names, rows)
        if style.name == "paper":
            # A paper's caption says what the panel holds; the title names the panel only.
            fig.tight_layout()
        else:
            fig.suptitle(subtitle, fontsize=style.font_size)
            fig.tight_layout()
        paths = save(fig, stem, style.dpi)
        plt.close(fig)
    return paths


def _draw_panel(ax, panel, x, xs_all, style, names, rows):
    label_of = ((lambda r: display_name(r, names)) if style.name == "paper" or names
                else algorithm_label)
    log_x = _spans_decades(xs_all)
    # (label, points, style); the points as (x, y, low, high) sorted by x.
    series = {}
    for r in sorted((r for r in panel.rows if r["kind"] != "bound"), key=_sort_key):
        low = _number(r.get(panel.y + "_min"))
        high = _number(r.get(panel.y + "_max"))
        series.setdefault(label_of(r), []).append((r.get(x), _value(r, panel.y), low, high))
    lines = [(label, points, {"marker": MARKERS[i % len(MARKERS)]})
             for i, (label, points) in enumerate(series.items())]
    if panel.bound:
        bound = [(r.get(x), _number(r.get("prune_io_per_query")), None, None)
                 for r in panel.rows if r["kind"] == "bound"]
        if bound:
            lines.append((LOWER_BOUND_LABEL, bound,
                          {"color": "black", "linestyle": "--", "marker": "x"}))
    lines = [(label, sorted((p for p in points
                             if _number(p[0]) is not None and _number(p[1]) is not None),
                            key=lambda p: p[0]), line_style)
             for label, points, line_style in lines]
    log_y = _spans_decades([p[1] for _, points, _ in lines for p in points])
    for label, points, line_style in lines:
        if log_y:
            # A log axis has no place for 0; say so instead of letting the line fall off.
            hidden = [p[0] for p in points if p[1] <= 0]
            points = [p for p in points if p[1] > 0]
            if hidden:
                label += f" [0 at {wb.AXIS_LABELS[x]} = " + ", ".join(f"{v:g}" for v in hidden) \
                    + ": not drawn]"
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        spread = [p for p in points if p[2] is not None and p[3] is not None]
        if spread and len(spread) == len(points):
            # The repetitions' minimum and maximum around the median.
            ax.errorbar(xs, ys, yerr=[[max(0.0, p[1] - p[2]) for p in points],
                                      [max(0.0, p[3] - p[1]) for p in points]],
                        label=label, capsize=2, markersize=4 if style.name == "paper" else 6,
                        **line_style)
        else:
            ax.plot(xs, ys, label=label, markersize=4 if style.name == "paper" else 6,
                    **line_style)
    ax.set_title(panel.title, fontsize=style.font_size)
    ax.set_xlabel(axis_label(rows, x))
    ax.set_ylabel(panel.ylabel)
    if log_x:
        ax.set_xscale("log")
    if log_y:
        _log_y_axis(ax)
    else:
        ax.set_ylim(bottom=0)
    if xs_all:
        ax.set_xticks(xs_all)
        ax.set_xticklabels([f"{v:g}" for v in xs_all])
        if log_x:
            ax.xaxis.set_minor_locator(_ticker().NullLocator())
    ax.grid(True, which="major", alpha=0.3)
    # Below the panel: with a dozen algorithms a legend inside would hide lines.
    ax.legend(fontsize=style.legend_size, loc="upper center",
              bbox_to_anchor=(0.5, -0.3 if style.name == "paper" else -0.14),
              ncol=2 if style.name == "screen" else 3, frameon=False)


PHASE_COLOURS = ["#4c72b0", "#dd8452", "#55a868"]


def _grouped_bars(ax, bars, columns, totals, total_format, scale=1.0):
    """Bars side by side per algorithm, one per column (label, CSV column), a black tick with
    the value at the total; a log axis when the values span decades."""
    width = 0.8 / len(columns)
    values = [[(_number(r.get(c)) or 0.0) for r in bars] for _, c in columns]
    log = _spans_decades([v for vs in values for v in vs] + totals)
    for i, ((label, _), vs, colour) in enumerate(zip(columns, values, PHASE_COLOURS)):
        offsets = [x - 0.4 + width * (i + 0.5) for x in range(len(bars))]
        ax.bar(offsets, vs, width=width, label=label, color=colour)
    positions = list(range(len(bars)))
    ax.plot(positions, totals, linestyle="none", marker="_", markersize=30 * scale,
            markeredgewidth=2 * scale, color="black")
    ax.plot([], [], linestyle="none", marker="_", markersize=12, markeredgewidth=2,
            color="black", label="total")  # the legend's sample, shorter than the ticks
    for x, total in zip(positions, totals):
        ax.annotate(total_format.format(total), (x, total), ha="center", va="bottom",
                    fontsize=8 * scale, xytext=(0, 6 * scale), textcoords="offset points",
                    rotation=90 if scale < 1 else 0)
    if log:
        _log_y_axis(ax)
        # The axis reaches a decade below the smallest total: a phase far below every total (a
        # single read over a hundred queries) would otherwise stretch it over decades of nothing.
        positive = [t for t in totals if t > 0] or [v for vs in values for v in vs if v > 0]
        bottom = 10.0 ** math.floor(math.log10(min(positive) / 10.0))
        top = max(max(positive), max(v for vs in values for v in vs)) * 2.0
        ax.set_ylim(bottom=bottom, top=top)
        if any(v < bottom for vs in values for v in vs):
            ax.text(0.99, 0.99, f"log scale: bars under {bottom:g} (or 0) are not drawn",
                    transform=ax.transAxes, ha="right", va="top", fontsize=7, color="dimgray")
    return log


def bar_chart(rows, out_stem, style="screen", names=None):
    """One experiment per algorithm: time per query and node reads per query, phase by phase,
    with the totals, the reads left with the buffer, and beside each bichromatic algorithm its
    facility-tree reads and the mode-20 lower bound of those. Returns the paths written."""
    style = STYLES[style] if isinstance(style, str) else style
    plt = pyplot()
    with plt.rc_context({"font.size": style.font_size}):
        return _bar_chart(plt, rows, out_stem, style, names)


def _bar_chart(plt, rows, out_stem, style, names):
    bars = sorted((r for r in rows if r["kind"] != "bound"),
                  key=lambda r: ({"mono": 0, "bi": 1}.get(r["kind"], 2), _sort_key(r)))
    bound = [r for r in rows if r["kind"] == "bound"]
    lower = bound[0].get("prune_io_per_query") if bound else None
    if not bars:
        raise wb.WorkbenchError("no algorithm results to draw")
    for column in ("total_ms_per_query", "total_io_per_query"):
        lacking = [r for r in bars if _number(r.get(column)) is None]
        if lacking:
            raise wb.WorkbenchError(f"nothing to draw for {algorithm_label(lacking[0])}: its row has"
                                    f" no number in '{column}'")
    # Number, name and kind on lines of their own, so that ten or more labels fit side by side.
    scale = 0.5 if style.name == "paper" else 1.0
    if style.name == "paper" or names:
        labels = [f"{display_name(r, names)} ({r['kind']})" for r in bars]
    else:
        labels = ["\n".join(str(v) for v in (r.get("algorithm"), r.get("name") or "?",
                                              f"({r['kind']})")
                             if v not in (None, "")) for r in bars]
    positions = list(range(len(bars)))
    # One panel above the other: each gets the whole width for its algorithm labels.
    if style.name == "paper":
        # The whole text width of a two-column paper: a dozen algorithms do not fit a column.
        size = (7.0, 5.0)
    else:
        size = (max(8.0, 1.2 * len(bars) + 4.0), 9.0)
    fig, (t_ax, io_ax) = plt.subplots(2, 1, figsize=size)

    def values(column):
        return [(_number(r.get(column)) or 0.0) for r in bars]

    t_log = _grouped_bars(t_ax, bars, [("phase 1: pruning", "phase1_ms_per_query"),
                                       ("phase 2: refinement, with verification",
                                        "phase2_ms_per_query"),
                                       ("verification alone", "verification_ms_per_query")],
                          values("total_ms_per_query"), "{:.2f}", scale)
    t_ax.set_ylabel("time per query (ms)" + (", log scale" if t_log else ""))
    t_ax.set_title("time per query", fontsize=10)

    io_log = _grouped_bars(io_ax, bars, [("pruning reads", "prune_io_per_query"),
                                         ("refinement reads", "refine_io_per_query"),
                                         ("verification reads", "verify_io_per_query")],
                           values("total_io_per_query"), "{:.1f}", scale)
    buffered, totals = values("total_buffered_io_per_query"), values("total_io_per_query")
    if any(abs(b - t) > 1e-9 for b, t in zip(buffered, totals)):
        io_ax.plot(positions, buffered, linestyle="none", marker="v", markersize=8 * scale,
                   color="black", label="total left with the buffer")
    bi = [(x, r) for x, r in zip(positions, bars) if r["kind"] == "bi"]
    if lower is not None and bi:
        # The bound counts facility-tree reads: it stands beside each algorithm's own.
        facility = [(x, _value(r, "facility_tree_io_per_query")) for x, r in bi]
        facility = [(x, v) for x, v in facility if v is not None]
        if facility:
            io_ax.plot([x for x, _ in facility], [v for _, v in facility], linestyle="none",
                       marker="o", markersize=8 * scale, markerfacecolor="none", color="crimson",
                       label="facility-tree reads")
        io_ax.plot([x for x, _ in bi], [lower] * len(bi), linestyle="none", marker="*",
                   markersize=13 * scale, color="crimson", label=LOWER_BOUND_LABEL)
    io_ax.set_ylabel("node reads per query" + (", log scale" if io_log else ""))
    io_ax.set_title("node reads per query", fontsize=10)

    spread = [(x, r) for x, r in zip(positions, bars)
              if _number(r.get("total_ms_per_query_min")) is not None
              and _number(r.get("total_ms_per_query_max")) is not None]
    if spread:
        # The repetitions' minimum and maximum of the total around its median.
        t_ax.errorbar([x for x, _ in spread], [r["total_ms_per_query"] for _, r in spread],
                      yerr=[[max(0.0, r["total_ms_per_query"] - r["total_ms_per_query_min"])
                             for _, r in spread],
                            [max(0.0, r["total_ms_per_query_max"] - r["total_ms_per_query"])
                             for _, r in spread]],
                      linestyle="none", color="black", capsize=4 * scale, label="min to max")
    for ax, log in ((t_ax, t_log), (io_ax, io_log)):
        ax.set_xticks(positions)
        ax.set_xticklabels(labels, fontsize=style.legend_size,
                           rotation=90 if style.name == "paper" else 0)
        if not log:
            ax.set_ylim(bottom=0, top=ax.get_ylim()[1] * 1.08)
        ax.grid(True, axis="y", which="major", alpha=0.3)
        # The phase bars first, then the markers, in the order they were drawn.
        handles, texts = ax.get_legend_handles_labels()
        order = sorted(range(len(handles)), key=lambda i: (not hasattr(handles[i], "patches"), i))
        ax.legend([handles[i] for i in order], [texts[i] for i in order], fontsize=8,
                  loc="upper left", bbox_to_anchor=(1.01, 1.0), frameon=False)
    note = wb.timing_note(rows)
    fig.suptitle(describe_fixed(rows) + (f"\nNOTE: {note}" if note else ""), fontsize=10)
    fig.tight_layout()
    paths = save(fig, out_stem, style.dpi)
    plt.close(fig)
    return paths


def plot(rows, out_stem, x=None, io="auto", style="screen", names=None):
    """The plots that fit the rows: line plots against x (or the one parameter that varies), or
    the bar chart when nothing varies."""
    if not rows:
        raise wb.WorkbenchError("no rows to plot")
    varying = varying_parameters(rows)
    if x is None:
        if not varying:
            return bar_chart(rows, out_stem, style=style, names=names)
        if len(varying) > 1:
            raise wb.WorkbenchError("more than one parameter varies (" + ", ".join(varying)
                                    + "); choose the x axis with --x")
        x = varying[0]
    return line_plots(rows, x, out_stem, io, style=style, names=names)

