#pragma once

#include <QList>
#include <QWidget>

class QGridLayout;

namespace tarvik {

// Tiles at most 200 wide and 118 high, 10 apart; as many columns as that allows.
class ToolGrid : public QWidget {
public:
    static constexpr int kMaxTileWidth = 200;
    static constexpr int kTileHeight = 118;
    static constexpr int kGap = 10;

    explicit ToolGrid(QWidget* parent = nullptr);

    void addTile(QWidget* tile);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static int _columnsFor(int width);
    void _arrange(int columns);

    QGridLayout* _grid;
    QList<QWidget*> _tiles;
    int _columns = 0;
};

}  // namespace tarvik
