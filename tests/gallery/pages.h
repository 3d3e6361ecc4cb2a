// The gallery's pages: each makes one widget that shows a family of the kit's pictures or widgets.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace gallery {

struct Page {
    QString name;
    std::function<QWidget*()> make;
};

std::vector<Page> allPages();

} // namespace gallery
