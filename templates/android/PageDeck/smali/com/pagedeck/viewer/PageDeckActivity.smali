.class public Lcom/pagedeck/viewer/PageDeckActivity;
.super Landroid/app/Activity;
.source "PageDeckActivity.java"

# The viewer's launcher activity: shows the app's name and the number of
# books the publisher filled into assets/LocalBook.

.method public constructor <init>()V
    .registers 1
    invoke-direct {p0}, Landroid/app/Activity;-><init>()V
    return-void
.end method

.method protected onCreate(Landroid/os/Bundle;)V
    .registers 8

    invoke-super {p0, p1}, Landroid/app/Activity;->onCreate(Landroid/os/Bundle;)V

    # The name comes from the resources by name, so that the code does not
    # depend on the ids the resource compiler hands out.
    invoke-virtual {p0}, Lcom/pagedeck/viewer/PageDeckActivity;->getResources()Landroid/content/res/Resources;
    move-result-object v0
    const-string v1, "app_name"
    const-string v2, "string"
    invoke-virtual {p0}, Lcom/pagedeck/viewer/PageDeckActivity;->getPackageName()Ljava/lang/String;
    move-result-object v3
    invoke-virtual {v0, v1, v2, v3}, Landroid/content/res/Resources;->getIdentifier(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I
    move-result v1
    invoke-virtual {v0, v1}, Landroid/content/res/Resources;->getString(I)Ljava/lang/String;
    move-result-object v1

    # Count the book folders; a missing folder counts as none.
    const/4 v4, 0x0
    :try_start
    invoke-virtual {p0}, Lcom/pagedeck/viewer/PageDeckActivity;->getAssets()Landroid/content/res/AssetManager;
    move-result-object v2
    const-string v3, "LocalBook"
    invoke-virtual {v2, v3}, Landroid/content/res/AssetManager;->list(Ljava/lang/String;)[Ljava/lang/String;
    move-result-object v2
    array-length v4, v2
    :try_end
    .catch Ljava/io/IOException; {:try_start .. :try_end} :no_books
    goto :show

    :no_books
    const/4 v4, 0x0

    :show
    new-instance v5, Ljava/lang/StringBuilder;
    invoke-direct {v5}, Ljava/lang/StringBuilder;-><init>()V
    invoke-virtual {v5, v1}, Ljava/lang/StringBuilder;->append(Ljava/lang/String;)Ljava/lang/StringBuilder;
    const-string v2, "\n"
    invoke-virtual {v5, v2}, Ljava/lang/StringBuilder;->append(Ljava/lang/String;)Ljava/lang/StringBuilder;
    invoke-virtual {v5, v4}, Ljava/lang/StringBuilder;->append(I)Ljava/lang/StringBuilder;
    const-string v2, " entries in LocalBook"
    invoke-virtual {v5, v2}, Ljava/lang/StringBuilder;->append(Ljava/lang/String;)Ljava/lang/StringBuilder;
    invoke-virtual {v5}, Ljava/lang/StringBuilder;->toString()Ljava/lang/String;
    move-result-object v2

    new-instance v6, Landroid/widget/TextView;
    invoke-direct {v6, p0}, Landroid/widget/TextView;-><init>(Landroid/content/Context;)V
    invoke-virtual {v6, v2}, Landroid/widget/TextView;->setText(Ljava/lang/CharSequence;)V
    invoke-virtual {p0, v6}, Lcom/pagedeck/viewer/PageDeckActivity;->setContentView(Landroid/view/View;)V
    invoke-virtual {p0, v1}, Lcom/pagedeck/viewer/PageDeckActivity;->setTitle(Ljava/lang/CharSequence;)V
    return-void
.end method
