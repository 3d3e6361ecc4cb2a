/*
 * Gathers row and section changes into a batch and applies them together once the outermost
 * endUpdates() is reached. The data source must already give the new counts by then.
 * applyUpdates() records the old layout, rebuilds it, maps old rows to new ones and checks the
 * counts, falling back to a full reload if they disagree. Live cells are then re-keyed by that map
 * and slide from fromX and fromY to their new places as updateProgress_ goes from 0 to 1, while
 * cells of removed rows wait in leaving_ until their own animation ends.
 */
#include "platform/ui/tableview.h"

#include "platform/ui/animation.h"

#include <QSet>

namespace platform::ui {

// Calls nest; each needs its own endUpdates().
void TableView::beginUpdates() {
    ++batchDepth_;
}

void TableView::endUpdates() {
    if (batchDepth_ == 0) {
        return;
    }
    if (--batchDepth_ == 0) {
        // The list is taken out before it is applied, so changes queued meanwhile start a new
        // batch. A surplus endUpdates() has already returned above.
        QList<Update> updates = std::move(pending_);
        pending_.clear();
        applyUpdates(std::move(updates));
    }
}

// Paths are places in the table after the whole batch.
void TableView::insertRows(const QList<IndexPath>& rows, RowAnimation animation) {
    queueUpdate({Update::Kind::InsertRows, rows, {}, animation});
}

// Paths are places before the batch, whatever else it inserts or deletes.
void TableView::deleteRows(const QList<IndexPath>& rows, RowAnimation animation) {
    queueUpdate({Update::Kind::DeleteRows, rows, {}, animation});
}

// Paths are places before the batch. The row keeps its place in the mapping but gives up its cell.
void TableView::reloadRows(const QList<IndexPath>& rows, RowAnimation animation) {
    queueUpdate({Update::Kind::ReloadRows, rows, {}, animation});
}

void TableView::insertSections(const QList<int>& sections, RowAnimation animation) {
    queueUpdate({Update::Kind::InsertSections, {}, sections, animation});
}

void TableView::deleteSections(const QList<int>& sections, RowAnimation animation) {
    queueUpdate({Update::Kind::DeleteSections, {}, sections, animation});
}

void TableView::reloadSections(const QList<int>& sections, RowAnimation animation) {
    queueUpdate({Update::Kind::ReloadSections, {}, sections, animation});
}

// The inner begin and end make a lone change apply at once, while inside an open batch the depth
// goes from 1 to 2 and back, and the change just waits.
void TableView::queueUpdate(Update update) {
    beginUpdates();
    pending_.append(std::move(update));
    endUpdates();
}

bool TableView::isAnimatingUpdates() const {
    return updateProgress_ < 1.0;
}

void TableView::applyUpdates(QList<Update> updates) {
    // The layout cannot be rebuilt under a running pass, so the batch is copied and tried again
    // from the event loop.
    if (layingOut_) {
        QMetaObject::invokeMethod(
            this, [this, updates] { applyUpdates(updates); }, Qt::QueuedConnection);
        return;
    }
    // Finish an update still running, so that every cell stands where its row is.
    Animator::stop(this, "tableUpdate");
    if (updates.isEmpty()) {
        return;
    }
    QSet<int> deletedSections, insertedSections, reloadedSections;
    // Sets, so a row named twice in a batch counts once in the checks below.
    QSet<IndexPath> deletedRows, insertedRows, reloadedRows;
    QHash<IndexPath, RowAnimation> enterAnimation, leaveAnimation;
    QHash<int, RowAnimation> enterSectionAnimation, leaveSectionAnimation;
    bool animate = false;
    for (const Update& u : updates) {
        animate = animate || u.animation != RowAnimation::None;
        using K = Update::Kind;
        QSet<IndexPath>* rows = u.kind == K::InsertRows   ? &insertedRows
                                : u.kind == K::DeleteRows ? &deletedRows
                                : u.kind == K::ReloadRows ? &reloadedRows
                                                          : nullptr;
        QSet<int>* sections = u.kind == K::InsertSections   ? &insertedSections
                              : u.kind == K::DeleteSections ? &deletedSections
                              : u.kind == K::ReloadSections ? &reloadedSections
                                                            : nullptr;
        if (rows) {
            rows->unite(QSet<IndexPath>(u.rows.begin(), u.rows.end()));
        }
        if (sections) {
            sections->unite(QSet<int>(u.sections.begin(), u.sections.end()));
        }
        // How each row comes or goes: deleted and reloaded ones by their old place, inserted by the new.
        const bool going = u.kind == K::DeleteRows || u.kind == K::ReloadRows ||
                           u.kind == K::DeleteSections || u.kind == K::ReloadSections;
        for (const IndexPath& ip : u.rows) {
            (going ? leaveAnimation : enterAnimation).insert(ip, u.animation);
        }
        for (int section : u.sections) {
            (going ? leaveSectionAnimation : enterSectionAnimation).insert(section, u.animation);
            if (u.kind == K::ReloadSections) {
                enterSectionAnimation.insert(section, u.animation);
            }
        }
    }
    // A reloaded section is deleted and inserted at the same place.
    for (int s : reloadedSections) {
        deletedSections.insert(s);
    }

    // The old counts and cell positions have to be read before rebuildLayout() replaces sections_.
    const int oldSectionCount = int(sections_.size());
    std::vector<int> oldRowCounts;
    for (const Section& s : sections_) {
        oldRowCounts.push_back(int(s.rowHeights.size()));
    }
    QHash<IndexPath, int> oldTops;
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it) {
        if (it->cell) {
            // Stored in content coordinates, as row rectangles are, so the two can be compared
            // whatever the scroll offset.
            oldTops.insert(it.key(), it->cell->y() + viewportTopInContent());
        }
    }

    // Old sections to new ones.
    std::vector<int> sectionMap(size_t(oldSectionCount), -1);
    QSet<int> newInserted = insertedSections;
    // Reloaded sections keep their place among the new ones.
    {
        int next = 0;
        for (int s = 0; s < oldSectionCount; ++s) {
            if (deletedSections.contains(s) && !reloadedSections.contains(s)) {
                continue;
            }
            while (newInserted.contains(next)) {
                ++next;
            }
            if (reloadedSections.contains(s)) {
                newInserted.insert(next);
            } else {
                sectionMap[size_t(s)] = next;
            }
            ++next;
        }
    }
    rebuildLayout();
    const int newSectionCount = int(sections_.size());

    // Check the counts the data source gives against what the updates say.
    bool consistent = newSectionCount == oldSectionCount - int(deletedSections.size()) +
                                             int(insertedSections.size()) + int(reloadedSections.size());
    QHash<IndexPath, IndexPath> rowMap; // old -> new
    for (int s = 0; consistent && s < oldSectionCount; ++s) {
        const int ns = sectionMap[size_t(s)];
        if (ns < 0) {
            continue;
        }
        if (ns >= newSectionCount) {
            consistent = false;
            break;
        }
        int deleted = 0, inserted = 0;
        for (const IndexPath& ip : deletedRows) {
            deleted += ip.section == s && ip.row < oldRowCounts[size_t(s)] ? 1 : 0;
        }
        for (const IndexPath& ip : insertedRows) {
            inserted += ip.section == ns ? 1 : 0;
        }
        // Five rows with row 1 deleted and a new row 0 must still be five. Old row 0 then maps to
        // 1, while old rows 2, 3 and 4 keep their numbers.
        const int expected = oldRowCounts[size_t(s)] - deleted + inserted;
        if (expected != numberOfRows(ns)) {
            consistent = false;
            break;
        }
        int nr = 0;
        for (int r = 0; r < oldRowCounts[size_t(s)]; ++r) {
            if (deletedRows.contains(IndexPath{s, r})) {
                continue;
            }
            // Places taken by inserted rows are stepped over, so the surviving rows fill the rest
            // in their old order.
            while (insertedRows.contains(IndexPath{ns, nr})) {
                ++nr;
            }
            rowMap.insert(IndexPath{s, r}, IndexPath{ns, nr});
            ++nr;
        }
    }
    if (!consistent) {
        qWarning("TableView: the row counts after an update do not match the updates; reloading");
        reloadData();
        return;
    }

    // Re-key what is in sight; cells of deleted or reloaded rows fade or slide away from where they stood.
    QHash<IndexPath, Live> moved;
    // One update with an animation is enough to animate the batch; a hidden table or instant
    // animations put everything in place at once.
    const bool animated = animate && !Animator::isInstant() && isVisible();
    for (auto it = visible_.begin(); it != visible_.end(); ++it) {
        if (!it->cell) {
            continue;
        }
        const auto target = rowMap.constFind(it.key());
        const bool reloaded = reloadedRows.contains(it.key());
        // No entry in rowMap means the row or its whole section went. A reloaded row has an entry
        // but is left out of moved, so the layout treats it as a new row.
        if (target == rowMap.constEnd() || reloaded) {
            if (animated) {
                leaving_.append(it->cell);
                it->cell->raise();
                QPointer<TableCell> cell = it->cell;
                const RowAnimation how = leaveAnimation.value(
                    it.key(), leaveSectionAnimation.value(it.key().section, RowAnimation::Fade));
                AnimationOptions o;
                o.durationMs = kAnimationMs;
                // The cell goes to the pool only after its animation, or it could be handed to
                // another row while still fading.
                auto gone = [this, cell](bool) {
                    leaving_.removeAll(cell);
                    enqueue(cell);
                };
                const QRect g = cell->geometry();
                const QPoint away = how == RowAnimation::Left     ? QPoint(-g.width(), 0)
                                    : how == RowAnimation::Right  ? QPoint(g.width(), 0)
                                    : how == RowAnimation::Top    ? QPoint(0, -g.height())
                                    : how == RowAnimation::Bottom ? QPoint(0, g.height())
                                                                  : QPoint();
                // A zero offset means fading on the spot. When sliding, gone is given to the
                // second animation alone, so the cell is not enqueued twice.
                if (away.isNull()) {
                    Animator::opacity(cell, 0.0, o, gone);
                } else {
                    Animator::opacity(cell, 0.0, o);
                    Animator::frame(cell, g.translated(away), o, gone);
                }
            } else {
                enqueue(it->cell);
            }
            continue;
        }
        Live live = *it;
        // The slide starts where the cell stood: one that was at 100 and now belongs at 144 starts
        // from 100. fromX is the final left edge, so kept rows move vertically.
        live.fromY = oldTops.value(it.key(), rectForRow(*target).top());
        live.fromX = rectForRow(*target).left();
        moved.insert(*target, live);
    }
    visible_ = std::move(moved);
    for (auto it = visible_.begin(); it != visible_.end(); ++it) {
        configureCell(it->cell, it.key());
    }
    if (selected_) {
        // The selection follows its row without telling the delegate. It survives a reload of the
        // row, but not of the section, whose rows have no entry in rowMap.
        const auto target = rowMap.constFind(*selected_);
        if (target == rowMap.constEnd()) {
            selected_.reset();
        } else {
            selected_ = *target;
        }
    }
    dropSectionViews();
    updateScrollRange();

    if (!animated) {
        updateProgress_ = 1.0;
        layoutVisible();
        return;
    }
    // New rows come in their way (fading, or sliding from a side); the others slide to their new places.
    updateProgress_ = 0.0;
    // The first layout brings in cells for rows newly in sight, and the keys saved before it tell
    // those from the cells that were kept.
    const QList<IndexPath> before = visible_.keys();
    layoutVisible();
    for (auto it = visible_.begin(); it != visible_.end(); ++it) {
        if (before.contains(it.key()) || !it->cell) {
            continue;
        }
        const RowAnimation how =
            enterAnimation.value(it.key(), enterSectionAnimation.value(it.key().section, RowAnimation::Fade));
        const QRect r = rectForRow(it.key());
        switch (how) {
        case RowAnimation::None:
            break;
        case RowAnimation::Left:
            // A row 320 wide with its left edge at 0 starts at -320, just outside, and slides in
            // to the right.
            it->fromX = r.left() - r.width();
            break;
        case RowAnimation::Right:
            it->fromX = r.left() + r.width();
            break;
        case RowAnimation::Top:
            it->fromY = r.top() - r.height();
            break;
        case RowAnimation::Bottom:
            it->fromY = r.top() + r.height();
            break;
        case RowAnimation::Fade:
        case RowAnimation::Middle:
        case RowAnimation::Automatic: {
            // Made transparent first, so the cell does not flash at full strength before the fade.
            Animator::setOpacity(it->cell, 0.0);
            AnimationOptions fade;
            fade.durationMs = kAnimationMs;
            Animator::opacity(it->cell, 1.0, fade);
            break;
        }
        }
    }
    // Laid out again at progress 0, so the new cells stand at their starting places before the
    // first step of the animation.
    layoutVisible();
    AnimationOptions o;
    o.durationMs = kAnimationMs;
    o.easing = QEasingCurve::InOutQuad;
    // The name is the one applyUpdates() stops on entry, so a following batch ends this run before
    // it reads the cell positions.
    Animator::run(
        this, "tableUpdate", o,
        [this](qreal t) {
            updateProgress_ = t;
            layoutVisible();
        },
        [this](bool) {
            updateProgress_ = 1.0;
            for (auto it = visible_.begin(); it != visible_.end(); ++it) {
                // The starting tops are set to the final ones, so no vertical offset is left over
                // from this update.
                it->fromY = rectForRow(it.key()).top();
            }
            layoutVisible();
        });
}

} // namespace platform::ui
