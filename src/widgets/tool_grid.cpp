#include "widgets/tool_grid.h"

#include <QGridLayout>

namespace tarvik {

ToolGrid::ToolGrid(QWidget* parent) : QWidget(parent), _grid(new QGridLayout(this)) {
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(kGap);
}

void ToolGrid::addTile(QWidget* tile) {
    tile->setFixedHeight(kTileHeight);
    _tiles << tile;
    _arrange(_columnsFor(width()));
}

void ToolGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int columns = _columnsFor(width());
    if (columns != _columns) {
        _arrange(columns);
    }
}

int ToolGrid::_columnsFor(int width) {
    return qMax(1, (width + kGap + kMaxTileWidth + kGap - 1) / (kMaxTileWidth + kGap));
}

void ToolGrid::_arrange(int columns) {
    _columns = columns;
    for (QWidget* tile : _tiles) {
        _grid->removeWidget(tile);
    }
    for (int c = 0; c < _grid->columnCount(); ++c) {
        _grid->setColumnStretch(c, 0);
    }
    for (int i = 0; i < _tiles.size(); ++i) {
        _grid->addWidget(_tiles[i], i / columns, i % columns);
    }
    for (int c = 0; c < columns; ++c) {
        _grid->setColumnStretch(c, 1);
    }
}

}  // namespace tarvik
